#include "net/FtpUpload.h"

#include "imaging/CornerCodes.h"
#include "intl/ErrorTexts.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Outcome = FtpUpload::Result::Outcome;

struct CurlDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SList = std::unique_ptr<curl_slist, CurlDeleter>;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString fileError(const QString& path, const ErrorArg& reason)
{
    return ErrorText(PixError(ErrorKey::ReadFile, {path, reason}));
}

// The picture being sent, read from memory so that a fallback or an archive copy sends it again.
struct Source
{
    QByteArray data;
    qsizetype offset = 0;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<Source*>(user);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), source->data.size() - source->offset);
    memcpy(buffer, source->data.constData() + source->offset, size_t(n));
    source->offset += n;
    return size_t(n);
}

// The server's replies, which libcurl hands over as header lines. A reply may run over several
// lines ("530-...", then "530 ..."); the newest refusal is kept whole until a later reply accepts.
struct Replies
{
    QStringList current;
    QString refusal;
    int refusalCode = 0;
};

size_t keepReply(char* buffer, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    auto* replies = static_cast<Replies*>(user);
    const QString line = QString::fromUtf8(buffer, qsizetype(n)).trimmed();
    replies->current << line;
    static const QRegularExpression last(QStringLiteral("^(\\d{3})( |$)"));
    const QRegularExpressionMatch m = last.match(line);
    if (m.hasMatch()) {
        const int code = m.captured(1).toInt();
        if (code >= 400) {
            replies->refusal = replies->current.join(QStringLiteral("\r\n"));
            replies->refusalCode = code;
        } else if (code >= 200) {
            replies->refusal.clear();
            replies->refusalCode = 0;
        }
        replies->current.clear();
    }
    return n;
}

int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

QString colonHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

// FTPS: the server's certificate, checked against the system's authorities unless it is the one
// certificate the user trusts by its fingerprint.
struct TlsCheck
{
    QString trusted;
    QByteArray host;
    QString seen;          // the fingerprint of the server's own certificate
    bool rejected = false; // refused by verifyPinned
};

// The system's authorities, loaded once for every connection that trusts a certificate of its own:
// the others go through libcurl's usual check, which loads them itself.
X509_STORE* systemAuthorities()
{
    static X509_STORE* store = [] {
        X509_STORE* s = X509_STORE_new();
        if (s)
            X509_STORE_set_default_paths(s);
        return s;
    }();
    return store;
}

void keepFingerprint(X509_STORE_CTX* store, TlsCheck* check)
{
    if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (X509_digest(leaf, EVP_sha256(), md, &length) == 1)
            check->seen = colonHex(QByteArray(reinterpret_cast<const char*>(md), int(length)));
    }
}

// libcurl's own check, which records the fingerprint of a certificate it refuses.
int verifyUsual(X509_STORE_CTX* store, void* arg)
{
    keepFingerprint(store, static_cast<TlsCheck*>(arg));
    return X509_verify_cert(store);
}

// The trusted certificate passes as it is; any other must be vouched for by the system's
// authorities and name this host, as libcurl would have asked.
int verifyPinned(X509_STORE_CTX* store, void* arg)
{
    auto* check = static_cast<TlsCheck*>(arg);
    keepFingerprint(store, check);
    if (FtpUpload::sameFingerprint(check->seen, check->trusted))
        return 1;
    int ok = 0;
    X509_STORE* authorities = systemAuthorities();
    X509_STORE_CTX* own = X509_STORE_CTX_new();
    if (authorities && own &&
        X509_STORE_CTX_init(own, authorities, X509_STORE_CTX_get0_cert(store),
                            X509_STORE_CTX_get0_untrusted(store)) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(own);
        if (QHostAddress(QString::fromUtf8(check->host)).isNull())
            X509_VERIFY_PARAM_set1_host(param, check->host.constData(), size_t(check->host.size()));
        else
            X509_VERIFY_PARAM_set1_ip_asc(param, check->host.constData());
        ok = X509_verify_cert(own) == 1 ? 1 : 0;
        X509_STORE_CTX_set_error(store, X509_STORE_CTX_get_error(own));
    }
    X509_STORE_CTX_free(own);
    check->rejected = ok != 1;
    return ok;
}

CURLcode sslContext(CURL*, void* context, void* arg)
{
    auto* ctx = static_cast<SSL_CTX*>(context);
    const auto* check = static_cast<const TlsCheck*>(arg);
    if (check->trusted.isEmpty()) {
        SSL_CTX_set_cert_verify_callback(ctx, verifyUsual, arg);
    } else {
        // libcurl checks nothing here: the handshake itself fails when verifyPinned refuses.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx, verifyPinned, arg);
    }
    return CURLE_OK;
}

// SFTP: the server's host key against known_hosts.
struct HostKeyCheck
{
    QString hostSpec; // as known_hosts names the host
    QString line;
    QString fingerprint;
    bool changed = false;
};

QString keyTypeName(const QByteArray& blob)
{
    if (blob.size() < 4)
        return QString();
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    if (length == 0 || length > quint32(blob.size() - 4) || length > 64)
        return QString();
    return QString::fromLatin1(blob.mid(4, int(length)));
}

int checkHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* arg)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    auto* check = static_cast<HostKeyCheck*>(arg);
    if (found) {
        const QByteArray blob = found->len ? QByteArray(found->key, qsizetype(found->len))
                                           : QByteArray::fromBase64(QByteArray(found->key));
        const QString type = keyTypeName(blob);
        check->line = check->hostSpec + u' ' + type + u' ' + QString::fromLatin1(blob.toBase64());
        QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
        while (digest.endsWith('='))
            digest.chop(1);
        check->fingerprint = type + QStringLiteral(" SHA256:") + QString::fromLatin1(digest);
    }
    check->changed = match == CURLKHMATCH_MISMATCH;
    return CURLKHSTAT_REJECT;
}

QString sshFolder()
{
    return QDir::homePath() + QStringLiteral("/.ssh/");
}

QString userKeyFile()
{
    for (const char* name : {"id_ed25519", "id_rsa"}) {
        const QString path = sshFolder() + QLatin1String(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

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
    path.replace(u'\\', QStringLiteral("\\\\"));
    path.replace(u'"', QStringLiteral("\\\""));
    return '"' + path.toUtf8() + '"';
}

// One connection to the server, kept for the steps of one run and closed (QUIT) at its end.
class Session
{
public:
    Session(const FtpSettings& s, const std::atomic<bool>* cancel) : m_s(s), m_cancel(cancel)
    {
        initCurlOnce();
        m_curl.reset(curl_easy_init());
        m_tls.trusted = s.trustedCert;
        m_tls.host = s.host.toUtf8();
        m_hostKey.hostSpec = s.port == 22 ? s.host : QStringLiteral("[%1]:%2").arg(s.host).arg(s.port);
    }

    bool valid() const { return m_curl != nullptr; }
    bool sftp() const { return m_s.protocol == FtpProtocol::Sftp; }

    enum class Step { Store, StoreCreatingFolders, Commands };

    // One transfer or command list on the session's connection. post: commands after the store.
    CURLcode perform(Step step, const QString& remote, Source* source, const QList<QByteArray>& commands = {})
    {
        CURL* h = m_curl.get();
        curl_easy_reset(h); // keeps the connection
        m_errorBuffer[0] = 0;
        m_replies = Replies();
        const QString scheme = sftp() ? QStringLiteral("sftp") : QStringLiteral("ftp");
        std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
        QString host = m_s.host;
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        QByteArray path;
        if (sftp())
            path = remote.startsWith(u'/') ? remote.toUtf8() : "/~/" + remote.toUtf8();
        else
            path = '/' + remote.toUtf8();
        if (step == Step::Commands)
            path = "/"; // nothing to fetch: commands only
        CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, scheme.toLatin1().constData(), 0);
        if (!uc)
            uc = curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0);
        if (!uc)
            uc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(m_s.port).constData(), 0);
        if (!uc)
            uc = curl_url_set(url.get(), CURLUPART_PATH, path.constData(), CURLU_URLENCODE);
        if (uc) {
            m_urlError = QString::fromUtf8(curl_url_strerror(uc));
            return CURLE_URL_MALFORMAT;
        }
        const long readTimeout = m_s.readTimeoutS;
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CURLU, url.get());
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, sftp() ? "sftp" : "ftp");
        curl_easy_setopt(h, CURLOPT_PROXY, ""); // whatever ftp_proxy or all_proxy say
        curl_easy_setopt(h, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, m_password.constData());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_s.connectTimeoutMs));
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, readTimeout);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, m_cancel);
        if (sftp()) {
            setSshOptions(h);
        } else {
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepReply);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &m_replies);
            curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, readTimeout * 1000);
            if (!m_s.passive)
                curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
            if (m_s.protocol == FtpProtocol::Ftps)
                setTlsOptions(h);
        }
        if (step == Step::StoreCreatingFolders) {
            curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
            curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
        } else {
            curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        }
        SList list;
        for (const QByteArray& command : commands)
            list.reset(curl_slist_append(list.release(), command.constData()));
        if (step == Step::Commands) {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(h, CURLOPT_QUOTE, list.get());
        } else {
            source->offset = 0;
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, readChunk);
            curl_easy_setopt(h, CURLOPT_READDATA, source);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(source->data.size()));
            if (list)
                curl_easy_setopt(h, CURLOPT_POSTQUOTE, list.get());
        }
        return curl_easy_perform(h);
    }

    // What went wrong in the last step, in the server's own words when it refused.
    QString errorText(CURLcode code) const
    {
        if (!m_urlError.isEmpty())
            return m_urlError;
        if (!m_replies.refusal.isEmpty())
            return m_replies.refusal;
        QString text = QString::fromUtf8(m_errorBuffer).trimmed();
        // libcurl 7.88 records a false failure about the listening socket in every active-mode
        // run, and appends an errno that belongs to some earlier call.
        if (text.contains(QLatin1String("inet_ntop() failed")))
            text.clear();
        static const QRegularExpression errnoTail(QStringLiteral("\\s*\\(errno:? \\d+\\)"));
        text.remove(errnoTail);
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(code));
        if (m_s.protocol == FtpProtocol::Ftps && !m_tls.seen.isEmpty() && isCertificateFailure(code, m_tls))
            text += QStringLiteral(" (SHA-256 %1)").arg(m_tls.seen);
        return text;
    }

    QString failureKind(CURLcode code) const
    {
        return QStringLiteral("%1/%2").arg(int(code)).arg(m_replies.refusalCode);
    }

    static bool isCertificateFailure(CURLcode code, const TlsCheck& tls)
    {
        return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
               (tls.rejected && code == CURLE_SSL_CONNECT_ERROR);
    }

    const TlsCheck& tls() const { return m_tls; }
    const HostKeyCheck& hostKey() const { return m_hostKey; }

    void setCredentials(const QByteArray& user, const QByteArray& password)
    {
        m_user = user;
        m_password = password;
    }

private:
    void setTlsOptions(CURL* h)
    {
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        // With a certificate of its own trusted, the check is verifyPinned's alone; libcurl's would
        // load the system's authorities again at each connection.
        const bool usual = m_s.trustedCert.isEmpty();
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, usual ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, usual ? 2L : 0L);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, sslContext);
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &m_tls);
    }

    void setSshOptions(CURL* h)
    {
        long auth = 0;
        if (!m_password.isEmpty())
            auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
        const QString key = userKeyFile();
        if (!key.isEmpty()) {
            auth |= CURLSSH_AUTH_PUBLICKEY;
            m_keyFile = QFile::encodeName(key);
            // Without the public half beside it, libssh2 derives it from the private key.
            m_publicKeyFile =
                QFileInfo(key + QStringLiteral(".pub")).isFile() ? m_keyFile + ".pub" : QByteArray();
            curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, m_keyFile.constData());
            curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, m_publicKeyFile.constData());
        }
        curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, auth ? auth : long(CURLSSH_AUTH_PASSWORD));
        m_knownHosts = QFile::encodeName(FtpUpload::knownHostsPath());
        curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, m_knownHosts.constData());
        curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, checkHostKey);
        curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &m_hostKey);
    }

    const FtpSettings& m_s;
    const std::atomic<bool>* m_cancel;
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    Replies m_replies;
    QString m_urlError;
    TlsCheck m_tls;
    HostKeyCheck m_hostKey;
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_keyFile;
    QByteArray m_publicKeyFile;
    QByteArray m_knownHosts;
};

QList<QByteArray> renameCommands(bool sftp, const QString& from, const QString& to)
{
    if (sftp)
        return {"rename " + sftpArgument(from) + ' ' + sftpArgument(to)};
    return {"RNFR " + from.toUtf8(), "RNTO " + to.toUtf8()};
}

QList<QByteArray> removeCommand(bool sftp, const QString& remote, bool mayFail)
{
    const QByteArray star = mayFail ? "*" : "";
    if (sftp)
        return {star + "rm " + sftpArgument(remote)};
    return {star + "DELE " + remote.toUtf8()};
}
} // namespace

namespace {
// The live file (unless archiveOnly) and its archive copy over one session.
FtpUpload::Result sendPicture(const FtpSettings& s, Source& source, const QString& remote,
                              const std::atomic<bool>* cancel, const QDateTime& taken, bool archiveOnly)
{
    FtpUpload::Result result;
    auto fail = [&result](const QString& text, const QString& kind) {
        result.outcome = Outcome::Failed;
        result.error = text;
        result.failureKind = kind;
        return result;
    };
    if (hasControlCharacters(remote) || hasControlCharacters(s.archivePath))
        return fail(ErrorText(PixError(ErrorKey::RemoteName, {remote})), QStringLiteral("name"));

    Session session(s, cancel);
    if (!session.valid())
        return fail(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)), QStringLiteral("init"));
    session.setCredentials(s.user.toUtf8(), s.password.toUtf8());
    const bool sftp = session.sftp();

    auto failed = [&](CURLcode code) {
        if (cancel && cancel->load()) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
        if (Session::isCertificateFailure(code, session.tls()) && !session.tls().seen.isEmpty())
            result.unknownCert = session.tls().seen;
        if (!session.hostKey().line.isEmpty()) {
            result.hostKeyLine = session.hostKey().line;
            result.hostKeyFingerprint = session.hostKey().fingerprint;
            result.hostKeyChanged = session.hostKey().changed;
        }
        return fail(session.errorText(code), session.failureKind(code));
    };

    CURLcode code = CURLE_OK;
    if (archiveOnly) {
        code = session.perform(Session::Step::StoreCreatingFolders,
                               FtpUpload::archiveName(s.archivePath, taken), &source);
        if (code != CURLE_OK)
            return failed(code);
        result.outcome = Outcome::Uploaded;
        return result;
    }
    if (s.safeReplace) {
        const QString temporary = FtpUpload::temporaryName(remote);
        code = session.perform(Session::Step::Store, temporary, &source,
                               renameCommands(sftp, temporary, remote));
        if (code == CURLE_QUOTE_ERROR && sftp) {
            // SFTP's plain rename never replaces a file: remove the old picture first. A viewer
            // then finds no picture for a moment, never half of one.
            QList<QByteArray> commands = removeCommand(true, remote, true);
            commands << renameCommands(true, temporary, remote);
            code = session.perform(Session::Step::Commands, QString(), nullptr, commands);
        }
        if (code == CURLE_QUOTE_ERROR) {
            result.renameRefused = true;
            result.renameReply = session.errorText(code);
            code =
                session.perform(Session::Step::Store, remote, &source, removeCommand(sftp, temporary, true));
        }
    } else {
        code = session.perform(Session::Step::Store, remote, &source);
    }
    if (code != CURLE_OK)
        return failed(code);
    result.outcome = Outcome::Uploaded;

    if (!s.archivePath.isEmpty()) {
        const QString archive = FtpUpload::archiveName(s.archivePath, taken);
        code = session.perform(Session::Step::StoreCreatingFolders, archive, &source);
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
    if (s.host.isEmpty() || s.user.isEmpty())
        return {};
    Source source;
    const QString localPath = ProgramFolder::resolve(localFile);
    QFile file(localPath);
    if (localPath.isEmpty() || !file.open(QIODevice::ReadOnly) ||
        (source.data = file.readAll(), file.error() != QFileDevice::NoError)) {
        Result result;
        result.outcome = Outcome::Failed;
        result.error =
            fileError(localPath, localPath.isEmpty() ? ErrorArg(file.errorString()) : ErrorArg::of(file));
        result.failureKind = QStringLiteral("file");
        return result;
    }
    const QString remote = s.path.isEmpty() ? QFileInfo(localPath).fileName() : s.path;
    return sendPicture(s, source, remote, cancel, taken, false);
}

FtpUpload::Result FtpUpload::runArchive(const FtpSettings& s, const QByteArray& picture,
                                        const std::atomic<bool>* cancel, const QDateTime& taken)
{
    if (s.host.isEmpty() || s.user.isEmpty() || s.archivePath.isEmpty())
        return {};
    Source source;
    source.data = picture;
    return sendPicture(s, source, QString(), cancel, taken, true);
}

QString FtpUpload::archiveName(const QString& pattern, const QDateTime& when)
{
    // Each part of the pattern on its own: a '/' that a date code writes is no folder.
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f\\x7f]"));
    QStringList parts = pattern.split(u'/');
    for (QString& part : parts) {
        if (!part.contains(u'%'))
            continue;
        part = ExpandCornerCodes(part, when).trimmed();
        part.replace(forbidden, QStringLiteral("-"));
    }
    return parts.join(u'/');
}

QString FtpUpload::temporaryName(const QString& remote)
{
    return remote + QStringLiteral(".part");
}

bool FtpUpload::sameFingerprint(const QString& a, const QString& b)
{
    auto plain = [](QString f) {
        f.remove(u':');
        f.remove(u' ');
        // `openssl x509 -fingerprint` writes "sha256 Fingerprint=" before the digits.
        const int equals = int(f.lastIndexOf(u'='));
        if (equals >= 0)
            f = f.mid(equals + 1);
        return f.toLower();
    };
    const QString pa = plain(a);
    return pa.size() == 64 && pa == plain(b);
}

QString FtpUpload::knownHostsPath()
{
    return sshFolder() + QStringLiteral("known_hosts");
}

void FtpUpload::trustHostKey(const QString& knownHostsLine)
{
    if (knownHostsLine.isEmpty() || hasControlCharacters(knownHostsLine))
        throw PixError(ErrorKey::HostKey);
    const QString folder = sshFolder();
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).path()); // the home folder itself
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            throw PixError(ErrorKey::CreateFolder, {folder});
    }
    const QString path = knownHostsPath();
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PixError(ErrorKey::OpenFile, {path, ErrorArg::system(errno)});
    // A file that does not end with a line break gets one first, so the new line stands alone.
    QByteArray line = knownHostsLine.toUtf8() + '\n';
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() > 0 && existing.seek(existing.size() - 1)) {
        char last = '\n';
        if (existing.getChar(&last) && last != '\n')
            line.prepend('\n');
    }
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    const bool ok = written == ssize_t(line.size());
    const int closed = ::close(fd);
    if (!ok || closed != 0)
        throw PixError(ErrorKey::WriteFile, {path, ErrorArg::system(errno)});
}
