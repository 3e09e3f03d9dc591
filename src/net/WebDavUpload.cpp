/*
 * Uploads a picture to a WebDAV server through one HttpTransfer that holds the settings'
 * credentials. The host setting must be a plain http or https address, and each remote name is
 * turned into a full encoded URL from it. PUT, MKCOL, MOVE and DELETE requests run through the one
 * perform lambda. A failure carries a text for the user and a short code that names the step. When
 * a PUT is refused with 409 or 404, the missing folders are made level by level, and the PUT is
 * tried again.
 */
#include "net/WebDavUpload.h"

#include "intl/ErrorTexts.h"
#include "net/HttpTransfer.h"
#include "platform/PixError.h"

#include <QUrl>

namespace {
// An address as the history may show it: a password typed into it stays out.
QString shownUrl(const QString& typed)
{
    // Only an address with user info is rebuilt without it; any other address is shown exactly as
    // typed, untrimmed.
    const QUrl url(typed.trimmed());
    return url.userInfo().isEmpty() ? typed : url.adjusted(QUrl::RemoveUserInfo).toString();
}

using Reply = HttpTransfer::Reply;

QUrl baseUrl(const QString& host)
{
    // An empty QUrl means refusal: an address with a query, a fragment or user info is rejected,
    // so credentials come only from the settings.
    const QUrl url(host.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

using Failure = HttpTransfer::Failure;

// The folders above a remote name, each ending with '/', the outermost first.
QStringList foldersOf(const QString& remote)
{
    QStringList folders;
    // Example: "/a/b/c.jpg" gives "/a/" then "/a/b/", and "a/b.jpg" gives "a/". The last part, the
    // file name, is never a folder, and the empty parts left by doubled slashes are skipped.
    QString path = remote.startsWith(u'/') ? QStringLiteral("/") : QString();
    const QStringList parts = remote.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += parts.at(i) + u'/';
        folders << path;
    }
    return folders;
}
} // namespace

QByteArray WebDavUpload::fileUrl(const QString& base, const QString& remote)
{
    QUrl url = baseUrl(base);
    if (url.isEmpty())
        return {};
    QString path = remote;
    if (!remote.startsWith(u'/')) {
        path = url.path();
        if (!path.endsWith(u'/'))
            path += u'/';
        path += remote;
    }
    // In DecodedMode the path is literal text, so a '%' or '#' in a name is encoded rather than
    // read as an escape or a fragment.
    url.setPath(path, QUrl::DecodedMode);
    return url.toEncoded(QUrl::FullyEncoded);
}

FtpUpload::Result WebDavUpload::send(const FtpSettings& s, UploadSource& picture, const QString& live,
                                     const QString& archive, const std::atomic<bool>* cancel)
{
    const QUrl base = baseUrl(s.host);
    if (base.isEmpty())
        return HttpTransfer::failed(ErrorText(PixError(ErrorKey::BadUrl, {shownUrl(s.host)})),
                                    QStringLiteral("url"));
    HttpTransfer transfer(s, base.host(), cancel);
    if (!transfer.valid())
        return HttpTransfer::failed(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)),
                                    QStringLiteral("init"));
    transfer.setCredentials(s.user.toUtf8(), s.password.toUtf8());

    auto perform = [&](const QByteArray& method, const QString& name, UploadSource* body,
                       const QList<QByteArray>& headers, Reply* reply) -> Failure {
        HttpTransfer::Request request;
        request.method = method;
        request.url = fileUrl(s.host, name);
        request.body = body;
        request.headers = headers;
        request.login = true;
        *reply = transfer.perform(request);
        if (reply->accepted())
            return {};
        // A transport failure is reported as "curl/N". A server that answered but refused is
        // reported as "dav/METHOD/status", with its status line if it sent one.
        if (reply->code != CURLE_OK)
            return {transfer.transportError(*reply), QStringLiteral("curl/%1").arg(int(reply->code)),
                    reply->code};
        const QString status =
            reply->statusLine.isEmpty() ? QStringLiteral("HTTP %1").arg(reply->status) : reply->statusLine;
        return {
            ErrorText(PixError(ErrorKey::DavRefused, {QString::fromLatin1(method) + u' ' + name, status})),
            QStringLiteral("dav/%1/%2").arg(QString::fromLatin1(method)).arg(reply->status)};
    };
    const QList<QByteArray> typed = {"Content-Type: " + picture.contentType()};

    // A name in a folder the server does not have yet gets 409 (or 404): each level is made, one
    // that exists answers 405, and the PUT tried again.
    auto put = [&](const QString& name, bool makeFolders, Reply* reply) -> Failure {
        Failure failure = perform("PUT", name, &picture, typed, reply);
        if (!makeFolders || reply->code != CURLE_OK || (reply->status != 409 && reply->status != 404))
            return failure;
        for (const QString& folder : foldersOf(name)) {
            const Failure made = perform("MKCOL", folder, nullptr, {}, reply);
            // A 405 answer to MKCOL counts as the folder being there already. Any other failed
            // MKCOL stops the upload with its own failure.
            if (!made.text.isEmpty() && !(reply->code == CURLE_OK && reply->status == 405))
                return made;
        }
        return perform("PUT", name, &picture, typed, reply);
    };
    auto storeLive = [&](const QString& name) -> Failure {
        Reply reply;
        if (!s.safeReplace)
            return put(name, s.makeFolders, &reply);
        // A viewer reads the old picture or the new one, never half of one.
        const QString temporary = FtpUpload::temporaryName(name);
        Failure failure = put(temporary, s.makeFolders, &reply);
        if (!failure.text.isEmpty())
            return failure;
        failure = perform("MOVE", temporary, nullptr,
                          {"Destination: " + fileUrl(s.host, name), "Overwrite: T"}, &reply);
        // When the MOVE fails, the temporary file is deleted as a best effort, its outcome is
        // ignored, and the MOVE's failure is returned.
        if (!failure.text.isEmpty()) {
            Reply ignored;
            perform("DELETE", temporary, nullptr, {}, &ignored);
        }
        return failure;
    };
    auto storeArchive = [&](const QString& name) -> Failure {
        Reply reply;
        // Archive uploads make missing folders whatever the makeFolders setting says.
        return put(name, true, &reply);
    };

    return transfer.storePicture(live, archive, storeLive, storeArchive, archive);
}
