#pragma once

#include "net/FtpSettings.h"

#include <QMetaType>
#include <QString>
#include <atomic>

// One upload run: log in, store one local file under the remote path, quit. Blocks; any thread.
class FtpUpload
{
public:
    struct Result
    {
        enum class Outcome {
            Skipped, // host or user empty: no connection was attempted
            Uploaded,
            Failed,
            Cancelled // stopped through the cancel flag
        };
        Outcome outcome = Outcome::Skipped;
        QString error; // when Failed: libcurl's description, or why the local file cannot be read
    };

    // A relative local file is taken as given when it exists, else in the program folder.
    // Setting *cancel makes a running transfer end soon with Cancelled.
    static Result run(const FtpSettings& settings, const QString& localFile,
                      const std::atomic<bool>* cancel = nullptr);
};

Q_DECLARE_METATYPE(FtpUpload::Result)
