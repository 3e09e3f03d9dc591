#pragma once

#include "net/FtpSettings.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <atomic>

// One upload run: log in, store one local file under the remote path (and its archive copy),
// quit; S3 and WebDAV go through their own HTTP requests. Blocks; any thread.
class FtpUpload
{
public:
    struct Result
    {
        enum class Outcome {
            Skipped, // settings incomplete (FtpSettings::isComplete): no connection was attempted
            Uploaded,
            Failed,
            Cancelled // stopped through the cancel flag
        };
        Outcome outcome = Outcome::Skipped;
        // When Failed: the server's own reply when it refused (lines joined by CR LF), else what
        // went wrong on the way, or why the local file cannot be read.
        QString error;
        // Tells repeats of one failure from a new one: the kind of failure and the reply's code.
        QString failureKind;
        // FTPS: the SHA-256 fingerprint of a certificate that could not be verified.
        QString unknownCert;
        // SFTP: the server's host key when known_hosts does not hold it (or holds another one):
        // its known_hosts line and its fingerprint as ssh shows it.
        QString hostKeyLine;
        QString hostKeyFingerprint;
        bool hostKeyChanged = false;
        // Safe replace: the server refused the rename and the file was stored directly; its reply.
        bool renameRefused = false;
        QString renameReply;
        // The live file went up but its archive copy did not: why.
        QString archiveError;
    };

    // A relative local file is taken as given when it exists, else in the program folder.
    // Setting *cancel makes a running transfer end soon with Cancelled. `taken` dates the archive
    // copy.
    static Result run(const FtpSettings& settings, const QString& localFile,
                      const std::atomic<bool>* cancel = nullptr,
                      const QDateTime& taken = QDateTime::currentDateTime());

    // Only the archive copy of a picture kept in memory.
    static Result runArchive(const FtpSettings& settings, const QByteArray& picture,
                             const std::atomic<bool>* cancel, const QDateTime& taken);

    // The archive name for a picture taken at `when`: ExpandNameCodes.
    static QString archiveName(const QString& pattern, const QDateTime& when);
    // The temporary name a safe replace uploads under, in the same folder.
    static QString temporaryName(const QString& remote);

    // Fingerprints compared as `openssl x509 -fingerprint` writes them: colons, blanks and letter
    // case ignored.
    static bool sameFingerprint(const QString& a, const QString& b);

    // ~/.ssh/known_hosts of the user running the program.
    static QString knownHostsPath();
    // Appends one line to known_hosts (folder and file created private when missing). Throws
    // PixError naming the file.
    static void trustHostKey(const QString& knownHostsLine);
};

Q_DECLARE_METATYPE(FtpUpload::Result)
