#pragma once

#include "net/FtpSettings.h"
#include "net/FtpUpload.h"
#include "net/UploadSource.h"

#include <QByteArray>
#include <QString>
#include <atomic>

// Uploads to a WebDAV server whose folder URL is the settings' host: a PUT, or with safe replace a
// PUT under a temporary name and a MOVE over the old file; archive folders made level by level
// with MKCOL. Blocks; any thread.
class WebDavUpload
{
public:
    // The live file (unless `live` is empty) and the archive copy (unless `archive` is empty).
    static FtpUpload::Result send(const FtpSettings& settings, UploadSource& picture, const QString& live,
                                  const QString& archive, const std::atomic<bool>* cancel);

    // The encoded URL of a remote name: relative to the host's folder, or from the server's root
    // when it starts with '/'. Empty when the host is no http(s) address.
    static QByteArray fileUrl(const QString& base, const QString& remote);
};
