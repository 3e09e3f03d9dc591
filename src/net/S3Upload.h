#pragma once

#include "net/FtpSettings.h"
#include "net/FtpUpload.h"
#include "net/UploadSource.h"

#include <QByteArray>
#include <QString>
#include <atomic>

// Uploads to S3-compatible storage: one signed PUT of the picture per object. A PUT replaces the
// object whole or not at all, so no temporary name is needed. Blocks; any thread.
class S3Upload
{
public:
    // The live object (unless `live` is empty) and the archive copy (unless `archive` is empty),
    // each named as the settings' Path and ArchivePath name them.
    static FtpUpload::Result send(const FtpSettings& settings, UploadSource& picture, const QString& live,
                                  const QString& archive, const std::atomic<bool>* cancel);

    // A key of the characters that sign alike everywhere: letters, digits and "-._/"; any other
    // becomes '-', and a leading '/' goes.
    static QString objectKey(const QString& name);
    // ENDPOINT/BUCKET/KEY (path style) or BUCKET.ENDPOINTHOST/KEY, encoded; empty when the
    // endpoint is no http(s) address.
    static QByteArray objectUrl(const FtpSettings& settings, const QString& key);
    // An S3 error document (Code, Message) in plain words; the status line when there is none.
    static QString refusalText(int status, const QString& statusLine, const QByteArray& document);
};
