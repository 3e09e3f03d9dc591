#include "net/FtpUpload.h"

#include "platform/ProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {
using Outcome = FtpUpload::Result::Outcome;

struct CurlDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Source
{
    QFile file;
    QString readError;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<Source*>(user);
    const qint64 n = source->file.read(buffer, static_cast<qint64>(size * count));
    if (n < 0) {
        source->readError = source->file.errorString();
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

// The server's replies come as header lines; the code of the last refusal is kept.
size_t keepRefusal(char* buffer, size_t size, size_t count, void* user)
{
    const size_t n = size * count;
    if (n >= 3 && buffer[0] >= '4' && buffer[0] <= '5') {
        bool ok = false;
        const int code = QByteArray(buffer, 3).toInt(&ok);
        if (ok)
            *static_cast<int*>(user) = code;
    }
    return n;
}

int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpUpload::Result failed(const QString& text)
{
    return {Outcome::Failed, text};
}

QString fileError(const QString& path, const QString& reason)
{
    return QStringLiteral("Impossible de lire le fichier %1 : %2").arg(path, reason);
}

// libcurl 7.88 records a false failure about the listening socket in every active-mode run, and
// only the first failure reaches the error buffer; the real cause is then only in the code.
QString curlError(CURLcode code, const char* buffer, int refusal)
{
    QString text = QString::fromUtf8(buffer).trimmed();
    if (text.isEmpty() || text.contains(QLatin1String("inet_ntop() failed"))) {
        text = QString::fromUtf8(curl_easy_strerror(code));
        if (refusal)
            text += QStringLiteral(": ") + QString::number(refusal);
    }
    return text;
}

// Scheme, host, port and the remote path as stored, escaped so that the server gets it unchanged.
std::unique_ptr<CURLU, CurlDeleter> makeUrl(const FtpSettings& s, const QString& remote, QString& error)
{
    std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
    QString host = s.host;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QByteArray path = '/' + remote.toUtf8();
    CURLUcode uc = curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_HOST, host.toUtf8().constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(s.port).constData(), 0);
    if (!uc)
        uc = curl_url_set(url.get(), CURLUPART_PATH, path.constData(), CURLU_URLENCODE);
    if (uc) {
        error = QString::fromUtf8(curl_url_strerror(uc));
        url.reset();
    }
    return url;
}
} // namespace

FtpUpload::Result FtpUpload::run(const FtpSettings& s, const QString& localFile,
                                 const std::atomic<bool>* cancel)
{
    if (s.host.isEmpty() || s.user.isEmpty())
        return {};

    Source source;
    const QString localPath = ProgramFolder::resolve(localFile);
    source.file.setFileName(localPath);
    if (localPath.isEmpty() || !source.file.open(QIODevice::ReadOnly))
        return failed(fileError(localPath, source.file.errorString()));

    const QString remote = s.path.isEmpty() ? QFileInfo(localPath).fileName() : s.path;
    QString urlError;
    const auto url = makeUrl(s, remote, urlError);
    if (!url)
        return failed(urlError);

    initCurlOnce();
    char errorBuffer[CURL_ERROR_SIZE] = {}; // outlives the handle, which may write to it when closing
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return failed(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
    CURL* h = curl.get();
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const long readTimeout = s.readTimeoutS;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // whatever ftp_proxy or all_proxy say
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (!s.passive)
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(h, CURLOPT_READDATA, &source);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.file.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, readTimeout * 1000);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, readTimeout);
    // One connection per run: QUIT and close when the run ends.
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    int refusal = 0;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, keepRefusal);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &refusal);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel);

    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK)
        return {Outcome::Uploaded, {}};
    if (cancel && cancel->load())
        return {Outcome::Cancelled, {}};
    if (!source.readError.isEmpty())
        return failed(fileError(localPath, source.readError));
    return failed(curlError(code, errorBuffer, refusal));
}
