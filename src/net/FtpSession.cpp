/*
 * Drives one libcurl easy handle through the steps of an upload run. The constructor initializes
 * libcurl once per process and makes the handle, and credentials are set before perform. Each
 * perform clears the previous step's options but keeps the connection, then builds the URL and
 * sets the protocol's options. It runs either an upload fed by readChunk or a command list alone.
 * On FTP, keepReply gathers the server's replies while the step runs. errorText and failureKind
 * then read the replies, silence flag, URL error and error buffer that perform left.
 */
#include "net/FtpSession.h"

#include "net/Reach.h"
#include "net/TransferFailure.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>

namespace {
// One deleter serves both the URL handle and the command list (SList).
struct UrlDeleter
{
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using SList = std::unique_ptr<curl_slist, UrlDeleter>;

void initCurlOnce()
{
    static std::once_flag once;
    // call_once makes curl_global_init run a single time even when sessions are created on several
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString userKeyFile()
{
    // The ed25519 key is tried before the RSA one; the first regular file found is used.
    for (const char* name : {"id_ed25519", "id_rsa"}) {
        const QString path = SftpHostKeyCheck::sshFolder() + QLatin1String(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
} // namespace

FtpSession::FtpSession(const FtpSettings& s, const std::atomic<bool>* cancel)
    : m_s(s), m_bound(s.readTimeoutS, cancel), m_certificate(s.trustedCert, s.host.toUtf8()),
      m_hostKey(s.host, s.port)
{
    initCurlOnce();
    // curl_easy_init may return null, which valid() reports; perform needs a valid handle.
    m_curl.reset(curl_easy_init());
}

FtpSession::~FtpSession() = default;

void FtpSession::setCredentials(const QByteArray& user, const QByteArray& password)
{
    m_user = user;
    m_password = password;
}

size_t FtpSession::readChunk(char* buffer, size_t size, size_t count, void* user)
{
    const qint64 n = static_cast<Source*>(user)->read(buffer, qint64(size * count));
    // A negative read makes libcurl abort the transfer; 0 tells it the data has ended.
    return n < 0 ? size_t(CURL_READFUNC_ABORT) : size_t(n);
}

size_t FtpSession::keepReply(char* buffer, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    auto* session = static_cast<FtpSession*>(user);
    // Each reply line counts as the server being heard, so m_bound does not take a slow transfer
    // for silence.
    session->m_bound.heard();
    Replies* replies = &session->m_replies;
    const QString line = QString::fromUtf8(buffer, qsizetype(n)).trimmed();
    replies->current << line;
    // Three digits followed by a space or the line's end close a reply. "530-..." lines do not
    // match and pile up in current.
    static const QRegularExpression last(QStringLiteral("^(\\d{3})( |$)"));
    const QRegularExpressionMatch m = last.match(line);
    if (m.hasMatch()) {
        const int code = m.captured(1).toInt();
        // A 4xx or 5xx reply replaces the kept refusal, and a later 2xx or 3xx clears it; 1xx
        // leaves it alone. "550 ..." then "226 ..." leaves no refusal.
        if (code >= 400) {
            replies->refusal = replies->current.join(QStringLiteral("\r\n"));
            replies->refusalCode = code;
        } else if (code >= 200) {
            replies->refusal.clear();
            replies->refusalCode = 0;
        }
        replies->current.clear();
    }
    // Returning every byte tells libcurl the line was taken; any other count aborts the transfer.
    return n;
}

CURLcode FtpSession::perform(Step step, const QString& remote, Source* source,
                             const QList<QByteArray>& commands)
{
    CURL* h = m_curl.get();
    // Options such as UPLOAD or QUOTE from the previous step must not leak into this one.
    curl_easy_reset(h); // keeps the connection
    m_errorBuffer[0] = 0;
    // Reply state and the silence flag start fresh, so errorText describes this step alone.
    m_replies = Replies();
    m_noAnswer = false;
    m_remote = remote;
    const QString scheme = sftp() ? QStringLiteral("sftp") : QStringLiteral("ftp");
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    QString host = m_s.host;
    // An IPv6 literal needs brackets in a URL: "::1" becomes "[::1]".
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QByteArray path;
    if (sftp())
        path = remote.startsWith(u'/') ? remote.toUtf8() : "/~/" + remote.toUtf8();
    else
        path = '/' + remote.toUtf8();
    if (step == Step::Commands)
        path = "/"; // nothing to fetch: commands only
    // Each part is set only while the previous ones succeeded, so m_urlError holds the first
    // failure.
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
    // A name that never resolves, or one out of reach, fails as not found without asking anyone.
    if (!Reach::systemAllows(m_s.host))
        return CURLE_COULDNT_RESOLVE_HOST;
    const long readTimeout = m_s.readTimeoutS;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    // Keeps libcurl from collapsing "/./" or "../" in the remote name.
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, sftp() ? "sftp" : "ftp");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // whatever ftp_proxy or all_proxy say
    curl_easy_setopt(h, CURLOPT_USERNAME, m_user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, m_password.constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_s.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
    m_bound.install(h, sftp());
    if (sftp()) {
        setSshLogin(h);
        m_hostKey.install(h);
    } else {
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepReply);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        // The active-mode wait for the server's data connection, in milliseconds: 30 s becomes
        // 30000.
        curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, readTimeout * 1000);
        if (!m_s.passive)
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
        if (m_s.protocol == FtpProtocol::Ftps) {
            m_certificate.install(h);
            // Servers that ask data connections to resume the control connection's TLS session
            // (vsftpd's default) refuse a transfer with 522 when they cannot. Under TLS 1.3 each
            // ticket resumes once and its successor comes after the handshake, often after libcurl
            // has closed the data connection: the next one then offers a spent ticket. A TLS 1.2
            // session resumes any number of times.
            curl_easy_setopt(h, CURLOPT_SSLVERSION,
                             long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        }
    }
    if (step == Step::StoreCreatingFolders) {
        // Walking folder by folder (MULTICWD) lets missing folders be made and retried. Otherwise
        // NOCWD names the whole path in one command.
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
    } else {
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    }
    SList list;
    for (const QByteArray& command : commands)
        list.reset(curl_slist_append(list.release(), command.constData()));
    if (step == Step::Commands) {
        // NOBODY with QUOTE runs the commands and transfers nothing.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_QUOTE, list.get());
    } else {
        // A source that cannot rewind ends the step as a read error before anything is sent.
        if (!source->seek(0))
            return CURLE_READ_ERROR;
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readChunk);
        curl_easy_setopt(h, CURLOPT_READDATA, source);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(source->size()));
        if (list)
            curl_easy_setopt(h, CURLOPT_POSTQUOTE, list.get());
    }
    // Restarting here keeps the time spent setting options out of the silence count.
    m_bound.restart();
    const CURLcode code = curl_easy_perform(h);
    m_noAnswer = m_bound.noAnswer(h, code);
    return code;
}

QString FtpSession::errorText(CURLcode code) const
{
    // A URL that could not be built outranks any other cause.
    if (!m_urlError.isEmpty())
        return m_urlError;
    if (m_noAnswer)
        return m_bound.noAnswerText();
    TransferFailure failure;
    failure.code = code;
    failure.replyCode = m_replies.refusalCode;
    failure.reply = m_replies.refusal;
    failure.host = m_s.host;
    failure.port = m_s.port;
    failure.remote = m_remote;
    const bool certificate = m_s.protocol == FtpProtocol::Ftps && m_certificate.isCertificateFailure(code);
    failure.certificate = certificate;
    // The host key's state is reported only when the check recorded a key line.
    if (sftp() && !m_hostKey.line().isEmpty())
        failure.hostKey =
            m_hostKey.changed() ? TransferFailure::HostKey::Changed : TransferFailure::HostKey::Unknown;
    QString detail = QString::fromUtf8(m_errorBuffer).trimmed();
    // libcurl 7.88 records a false failure about the listening socket in every active-mode
    // run, and appends an errno that belongs to some earlier call.
    if (detail.contains(QLatin1String("inet_ntop() failed")))
        detail.clear();
    // Takes off tails such as " (errno 113)" and "(errno: 113)".
    static const QRegularExpression errnoTail(QStringLiteral("\\s*\\(errno:? \\d+\\)"));
    detail.remove(errnoTail);
    // With no detail left, libcurl's generic text for the code stands in.
    failure.detail = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
    QString text = failure.text();
    if (certificate && !m_certificate.seen().isEmpty())
        text += QStringLiteral(" (SHA-256 %1)").arg(m_certificate.seen());
    return text;
}

QString FtpSession::failureKind(CURLcode code) const
{
    // However the silence was noticed, it is one failure.
    if (m_noAnswer)
        return QStringLiteral("no-answer");
    // Code 9 with reply 550 gives "9/550"; the same string again means the same failure repeated.
    return QStringLiteral("%1/%2").arg(int(code)).arg(m_replies.refusalCode);
}

void FtpSession::setSshLogin(CURL* h)
{
    long auth = 0;
    // A password offers both plain password and keyboard-interactive login.
    if (!m_password.isEmpty())
        auth |= CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD;
    const QString key = userKeyFile();
    if (!key.isEmpty()) {
        auth |= CURLSSH_AUTH_PUBLICKEY;
        // Kept in members, so the buffers whose pointers go to curl_easy_setopt outlive this call.
        m_keyFile = QFile::encodeName(key);
        // Without the public half beside it, libssh2 derives it from the private key.
        m_publicKeyFile =
            QFileInfo(key + QStringLiteral(".pub")).isFile() ? m_keyFile + ".pub" : QByteArray();
        curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, m_keyFile.constData());
        curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, m_publicKeyFile.constData());
    }
    // With neither a password nor a key, password login is still offered, never an empty set.
    curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, auth ? auth : long(CURLSSH_AUTH_PASSWORD));
}
