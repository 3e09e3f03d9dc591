/*
 * Carries one picture to a server. run opens a local file as a source that is read while it is
 * sent, and runArchive wraps a picture held in memory; both pass it to sendPicture. For S3 and
 * WebDAV, sendPicture only works out the live and archive names and hands them on. For FTP and
 * SFTP it opens one FtpSession and performs its steps in order: the folders, then the live store
 * (either direct or under a temporary name that is then renamed), then the archive copy with its
 * folders created. A failure comes back with any certificate fingerprint or host-key line the
 * session saw, so the caller can offer trust through sameFingerprint, knownHostsPath and
 * trustHostKey.
 */
#include "net/FtpUpload.h"

#include "imaging/NameCodes.h"
#include "intl/ErrorTexts.h"
#include "net/FtpSession.h"
#include "net/FtpsCertificateCheck.h"
#include "net/S3Upload.h"
#include "net/SftpHostKeyCheck.h"
#include "net/WebDavUpload.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>

namespace {
using Outcome = FtpUpload::Result::Outcome;
using Source = FtpSession::Source;

// Renders the ReadFile error, naming the local path and the reason, as the text that goes into
// Result::error.
QString fileError(const QString& path, const ErrorArg& reason)
{
    return ErrorText(PixError(ErrorKey::ReadFile, {path, reason}));
}

// True for code points 0 to 31 or 127. The remote name and the archive pattern go into server
// commands as they stand, so a name holding such a character is refused before any connection is
// made.
bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

// An SFTP command's argument, quoted. A relative path stays relative: the server takes it from the
// home folder, as it does the upload's /~/ (which libcurl does not expand inside quotes).
QByteArray sftpArgument(const QString& remote)
{
    QString path = remote;
    // Backslashes are doubled before quotes are escaped, because in the other order the backslash
    // added for each quote would be doubled too. Example: my "pic".jpg becomes "my \"pic\".jpg".
    path.replace(u'\\', QStringLiteral("\\\\"));
    path.replace(u'"', QStringLiteral("\\\""));
    return '"' + path.toUtf8() + '"';
}

// SFTP renames with one command and both names quoted. FTP needs the RNFR and RNTO pair in that
// order, with the names unquoted.
QList<QByteArray> renameCommands(bool sftp, const QString& from, const QString& to)
{
    if (sftp)
        return {"rename " + sftpArgument(from) + ' ' + sftpArgument(to)};
    return {"RNFR " + from.toUtf8(), "RNTO " + to.toUtf8()};
}

QList<QByteArray> removeCommand(bool sftp, const QString& remote, bool mayFail)
{
    // A leading * marks a command whose failure is let pass, as with the folder commands. Callers
    // set mayFail where the file may be missing.
    const QByteArray star = mayFail ? "*" : "";
    if (sftp)
        return {star + "rm " + sftpArgument(remote)};
    return {star + "DELE " + remote.toUtf8()};
}

// Each folder above remote, the outermost first; one that exists already is refused and let be.
QList<QByteArray> makeFolderCommands(bool sftp, const QString& remote)
{
    QList<QByteArray> commands;
    // Example: "/a/b/pic.jpg" splits into a, b and pic.jpg. The loop stops before the last part
    // and yields "*MKD /a" and then "*MKD /a/b". "pic.jpg" alone yields no command, and empty
    // parts from doubled slashes are skipped.
    const QStringList parts = remote.split(u'/', Qt::SkipEmptyParts);
    QString path = remote.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += parts.at(i);
        commands << (sftp ? "*mkdir " + sftpArgument(path) : "*MKD " + path.toUtf8());
        path += u'/';
    }
    return commands;
}

// The live file (unless archiveOnly) and its archive copy over one session.
FtpUpload::Result sendPicture(const FtpSettings& s, Source& source, const QString& remote,
                              const std::atomic<bool>* cancel, const QDateTime& taken, bool archiveOnly)
{
    FtpUpload::Result result;
    // Fills the failure fields of the shared result and returns a copy, so that each early exit
    // takes one line.
    auto fail = [&result](const QString& text, const QString& kind) {
        result.outcome = Outcome::Failed;
        result.error = text;
        result.failureKind = kind;
        return result;
    };
    // In an archive-only run remote is empty and passes this check. The pattern is checked before
    // it is expanded.
    if (hasControlCharacters(remote) || hasControlCharacters(s.archivePath))
        return fail(ErrorText(PixError(ErrorKey::RemoteName, {remote})), QStringLiteral("name"));
    // An archive-only run passes an empty live name, and a missing pattern gives an empty archive
    // name.
    if (s.protocol == FtpProtocol::S3 || s.protocol == FtpProtocol::WebDav) {
        const QString archive =
            s.archivePath.isEmpty() ? QString() : FtpUpload::archiveName(s.archivePath, taken);
        const QString live = archiveOnly ? QString() : remote;
        return s.protocol == FtpProtocol::S3 ? S3Upload::send(s, source, live, archive, cancel)
                                             : WebDavUpload::send(s, source, live, archive, cancel);
    }

    FtpSession session(s, cancel);
    if (!session.valid())
        return fail(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)), QStringLiteral("init"));
    session.setCredentials(s.user.toUtf8(), s.password.toUtf8());
    const bool sftp = session.sftp();

    // A set cancel flag wins over the error code, so an aborted transfer reads as Cancelled. The
    // certificate fingerprint is kept only for a certificate failure where one was seen. The
    // host-key fields are copied whenever the host-key check recorded a line.
    auto failed = [&](CURLcode code) {
        if (cancel && cancel->load()) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
        if (session.certificate().isCertificateFailure(code) && !session.certificate().seen().isEmpty())
            result.unknownCert = session.certificate().seen();
        if (!session.hostKey().line().isEmpty()) {
            result.hostKeyLine = session.hostKey().line();
            result.hostKeyFingerprint = session.hostKey().fingerprint();
            result.hostKeyChanged = session.hostKey().changed();
        }
        return fail(session.errorText(code), session.failureKind(code));
    };

    CURLcode code = CURLE_OK;
    // Folders are made only for the live path, because the archive store creates its own. An empty
    // list, for a name without folders, skips the step.
    if (s.makeFolders && !archiveOnly) {
        const QList<QByteArray> commands = makeFolderCommands(sftp, remote);
        if (!commands.isEmpty()) {
            code = session.perform(FtpSession::Step::Commands, QString(), nullptr, commands);
            if (code != CURLE_OK)
                return failed(code);
        }
    }
    // Stores only the expanded archive name and ends. remote is not used here.
    if (archiveOnly) {
        code = session.perform(FtpSession::Step::StoreCreatingFolders,
                               FtpUpload::archiveName(s.archivePath, taken), &source);
        if (code != CURLE_OK)
            return failed(code);
        result.outcome = Outcome::Uploaded;
        return result;
    }
    // The temporary file is renamed over the live name within the same perform call, so the live
    // name never points at a half-written file. CURLE_QUOTE_ERROR means that one of those commands
    // was refused.
    if (s.safeReplace) {
        const QString temporary = FtpUpload::temporaryName(remote);
        code = session.perform(FtpSession::Step::Store, temporary, &source,
                               renameCommands(sftp, temporary, remote));
        if (code == CURLE_QUOTE_ERROR && sftp) {
            // SFTP's plain rename never replaces a file: remove the old picture first. A viewer
            // then finds no picture for a moment, never half of one.
            QList<QByteArray> commands = removeCommand(true, remote, true);
            // The removal may fail, for instance when there was no old picture, without stopping
            // the rename after it.
            commands << renameCommands(true, temporary, remote);
            code = session.perform(FtpSession::Step::Commands, QString(), nullptr, commands);
        }
        // Reached when FTP refused the rename, or when SFTP refused it even after the removal. The
        // picture is then stored directly under its live name, the leftover temporary file is
        // removed with its failure let pass, and the refusal text is kept for the caller.
        if (code == CURLE_QUOTE_ERROR) {
            result.renameRefused = true;
            result.renameReply = session.errorText(code);
            code = session.perform(FtpSession::Step::Store, remote, &source,
                                   removeCommand(sftp, temporary, true));
        }
    } else {
        code = session.perform(FtpSession::Step::Store, remote, &source);
    }
    if (code != CURLE_OK)
        return failed(code);
    result.outcome = Outcome::Uploaded;

    // The live file is already stored at this point. An archive failure therefore leaves the
    // outcome Uploaded and only fills archiveError, unless the cancel flag was set.
    if (!s.archivePath.isEmpty()) {
        const QString archive = FtpUpload::archiveName(s.archivePath, taken);
        code = session.perform(FtpSession::Step::StoreCreatingFolders, archive, &source);
        if (code != CURLE_OK) {
            if (cancel && cancel->load())
                result.outcome = Outcome::Cancelled;
            else
                result.archiveError = archive + QStringLiteral(" : ") + session.errorText(code);
        }
    }
    return result;
}
} // namespace

FtpUpload::Result FtpUpload::run(const FtpSettings& s, const QString& localFile,
                                 const std::atomic<bool>* cancel, const QDateTime& taken)
{
    // Incomplete settings return the default Result, whose outcome is Skipped, before any file is
    // touched.
    if (!s.isComplete())
        return {};
    const QString localPath = ProgramFolder::resolve(localFile);
    auto fileFailure = [&localPath](const ErrorArg& reason) {
        Result result;
        result.outcome = Outcome::Failed;
        result.error = fileError(localPath, reason);
        result.failureKind = QStringLiteral("file");
        return result;
    };
    // Read as it is sent: a video of hundreds of MB is never held in memory.
    Source source;
    // When the resolved path is empty, the reason falls back to the QFile's own error string.
    if (!source.openFile(localPath))
        return fileFailure(localPath.isEmpty() ? ErrorArg(source.file()->errorString())
                                               : ErrorArg::of(*source.file()));
    // Without a remote path the file keeps its own name: "shots/cam.jpg" goes up as "cam.jpg".
    const QString remote = s.path.isEmpty() ? QFileInfo(localPath).fileName() : s.path;
    Result result = sendPicture(s, source, remote, cancel, taken, false);
    // The file failed under the transfer: that, not libcurl's account of the abort, is the cause.
    if (source.readFailed() && result.outcome == Outcome::Failed)
        return fileFailure(source.readError());
    return result;
}

FtpUpload::Result FtpUpload::runArchive(const FtpSettings& s, const QByteArray& picture,
                                        const std::atomic<bool>* cancel, const QDateTime& taken)
{
    // Without an archive pattern there is nothing to send, so the run is Skipped. The empty remote
    // name passes the name check and is never used.
    if (!s.isComplete() || s.archivePath.isEmpty())
        return {};
    Source source(picture);
    return sendPicture(s, source, QString(), cancel, taken, true);
}

QString FtpUpload::archiveName(const QString& pattern, const QDateTime& when)
{
    return ExpandNameCodes(pattern, when);
}

// Example: "live/pic.jpg" becomes "live/pic.jpg.part". It stays in the same folder, so the rename
// is a move within that folder.
QString FtpUpload::temporaryName(const QString& remote)
{
    return remote + QStringLiteral(".part");
}

bool FtpUpload::sameFingerprint(const QString& a, const QString& b)
{
    return FtpsCertificateCheck::sameFingerprint(a, b);
}

QString FtpUpload::knownHostsPath()
{
    return SftpHostKeyCheck::knownHostsPath();
}

void FtpUpload::trustHostKey(const QString& knownHostsLine)
{
    SftpHostKeyCheck::trust(knownHostsLine);
}
