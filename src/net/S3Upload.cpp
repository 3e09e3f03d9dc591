/*
 * Uploads a picture to S3-compatible storage as signed PUTs, one per object name. send checks the
 * endpoint and bucket, opens one HttpTransfer for the path-style or virtual-host name, fixes the
 * headers once, and hands a store lambda to storePicture for the live and archive names. objectKey
 * and objectUrl turn a name into the request address, and refusalText with readDocument turns a
 * refused reply into readable text.
 */
#include "net/S3Upload.h"

#include "intl/ErrorTexts.h"
#include "net/HttpTransfer.h"
#include "platform/PixError.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
// An address as the history may show it: a password typed into it stays out.
QString shownUrl(const QString& typed)
{
    // The URL is rebuilt only when it carries user info; otherwise the typed text is shown
    // unchanged, untrimmed.
    const QUrl url(typed.trimmed());
    return url.userInfo().isEmpty() ? typed : url.adjusted(QUrl::RemoveUserInfo).toString();
}

QUrl endpointUrl(const FtpSettings& s)
{
    // Anything but a bare http or https base address with a host gives an empty QUrl, which
    // objectUrl and send test with isEmpty.
    const QUrl url(s.endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

bool validBucket(const QString& bucket)
{
    // Must start with a letter or digit: "my.bucket-1" passes, while "-x" and "" fail.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return name.match(bucket).hasMatch();
}

// The fields of an S3 error document; empty when the answer is none.
struct ErrorDocument
{
    QString code;
    QString message;
    QString serverTime;
};

// Reads only the direct children of the first element, skipping anything nested in them; a
// document not rooted at Error, or one that does not parse, gives all-empty fields.
ErrorDocument readDocument(const QByteArray& document)
{
    ErrorDocument d;
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Error"))
        return {};
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).simplified();
        if (name == QLatin1String("Code"))
            d.code = text;
        else if (name == QLatin1String("Message"))
            d.message = text;
        else if (name == QLatin1String("ServerTime"))
            d.serverTime = text;
    }
    // What follows the document's element is not read: the reader would call its end premature.
    return xml.hasError() ? ErrorDocument() : d;
}
} // namespace

QString S3Upload::objectKey(const QString& name)
{
    QString key = name;
    // Each UTF-16 unit outside the set is replaced, so "Été 1.jpg" becomes "-t--1.jpg".
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                          u == '-' || u == '.' || u == '_' || u == '/';
        if (!safe)
            c = u'-';
    }
    // "//a/b" becomes "a/b", so the key adds no empty segment after the base path.
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    return key;
}

QByteArray S3Upload::objectUrl(const FtpSettings& s, const QString& key)
{
    QUrl url = endpointUrl(s);
    if (url.isEmpty())
        return {};
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    if (s.pathStyle)
        path += s.bucket + u'/';
    else
        url.setHost(s.bucket + u'.' + url.host());
    url.setPath(path + key);
    return url.toEncoded();
}

QString S3Upload::refusalText(int status, const QString& statusLine, const QByteArray& document)
{
    const ErrorDocument d = readDocument(document);
    // Clock skew gets its own text carrying the server's time, or "?" when the document lacks it.
    if (d.code == QLatin1String("RequestTimeTooSkewed"))
        return ErrorText(
            PixError(ErrorKey::ClockSkew, {d.serverTime.isEmpty() ? QStringLiteral("?") : d.serverTime}));
    if (!d.code.isEmpty())
        return ErrorText(PixError(ErrorKey::S3Refused, {d.message.isEmpty() ? d.code : d.message, d.code,
                                                        QString::number(status)}));
    // With no S3 document the raw status line is used, or "HTTP 403" built from the status when
    // the line is empty.
    return statusLine.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : statusLine;
}

FtpUpload::Result S3Upload::send(const FtpSettings& s, UploadSource& picture, const QString& live,
                                 const QString& archive, const std::atomic<bool>* cancel)
{
    const QUrl endpoint = endpointUrl(s);
    if (endpoint.isEmpty())
        return HttpTransfer::failed(ErrorText(PixError(ErrorKey::BadUrl, {shownUrl(s.endpoint)})),
                                    QStringLiteral("url"));
    if (!validBucket(s.bucket))
        return HttpTransfer::failed(ErrorText(PixError(ErrorKey::RemoteName, {s.bucket})),
                                    QStringLiteral("name"));

    // Follows the same host rule as objectUrl, so the one transfer opened here matches every URL
    // that store builds.
    const QString host = s.pathStyle ? endpoint.host() : s.bucket + u'.' + endpoint.host();
    HttpTransfer transfer(s, host, cancel);
    if (!transfer.valid())
        return HttpTransfer::failed(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)),
                                    QStringLiteral("init"));
    transfer.setCredentials(s.user.toUtf8(), s.password.toUtf8());

    // The same headers for every object of the picture; the signature covers them all.
    const QByteArray sha256 = picture.sha256Hex();
    // An empty hash means the picture could not be read; it is reported as a curl read error
    // tagged "file".
    if (sha256.isEmpty())
        return HttpTransfer::failed(QString::fromUtf8(curl_easy_strerror(CURLE_READ_ERROR)),
                                    QStringLiteral("file"));
    HttpTransfer::Request put;
    put.method = "PUT";
    put.body = &picture;
    // Given as provider:provider:region:service, so region eu-west-1 gives "aws:amz:eu-west-1:s3".
    put.awsSigV4 = "aws:amz:" + s.region.toUtf8() + ":s3";
    put.headers = {"Content-Type: " + picture.contentType(),
                   "Cache-Control: max-age=" + QByteArray::number(s.cacheSeconds),
                   "x-amz-content-sha256: " + sha256};
    if (s.publicRead)
        put.headers << "x-amz-acl: public-read";

    using Failure = HttpTransfer::Failure;
    // Reuses put and transfer for each name, and only put.url changes between calls. The result is
    // an empty Failure when the PUT is accepted, a transport error tagged curl/CODE, or a refusal
    // tagged s3/STATUS/CODE, such as s3/403/AccessDenied.
    auto store = [&](const QString& name) -> Failure {
        const QString key = objectKey(name);
        // A name that reduces to nothing or ends as a folder, such as "/" or "a/", cannot name an
        // object.
        if (key.isEmpty() || key.endsWith(u'/'))
            return {ErrorText(PixError(ErrorKey::RemoteName, {name})), QStringLiteral("name")};
        put.url = objectUrl(s, key);
        const HttpTransfer::Reply reply = transfer.perform(put);
        if (reply.accepted())
            return {};
        if (reply.code != CURLE_OK)
            return {transfer.transportError(reply), QStringLiteral("curl/%1").arg(int(reply.code)),
                    reply.code};
        return {refusalText(reply.status, reply.statusLine, reply.body),
                QStringLiteral("s3/%1/%2").arg(reply.status).arg(readDocument(reply.body).code)};
    };

    // When live is empty, the archive name goes first and no second name is passed.
    const QString first = live.isEmpty() ? archive : live;
    return transfer.storePicture(first, live.isEmpty() ? QString() : archive, store, store,
                                 archive.isEmpty() ? QString() : objectKey(archive));
}
