#include "app/TimelapseUpload.h"

#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "net/FtpUpload.h"
#include "platform/ThreadName.h"

TimelapseUpload::~TimelapseUpload()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TimelapseUpload::send(FtpSettings settings, const QString& localFile, const QString& remoteName)
{
    // A day's video follows the one before by a day: that one is long gone.
    if (m_thread.joinable())
        m_thread.join();
    settings.path = remoteName;
    settings.archivePath.clear();
    // A dated name may fall in a folder of its own ({yyyy}/...) that no one made yet.
    settings.makeFolders = true;
    m_thread = std::thread([this, settings, localFile, remoteName] {
        setThreadName("pxm-tl-upload");
        QString text;
        try {
            const FtpUpload::Result r = FtpUpload::run(settings, localFile, &m_cancel);
            if (r.outcome == FtpUpload::Result::Outcome::Uploaded)
                text = MsgFmt(QStringLiteral("TimelapseUploaded"), {localFile, remoteName});
            else if (r.outcome == FtpUpload::Result::Outcome::Failed)
                text = MsgFmt(QStringLiteral("TimelapseUploadFailed"), {remoteName, r.error});
        } catch (const std::exception& e) {
            text = MsgFmt(QStringLiteral("TimelapseUploadFailed"), {remoteName, ErrorText(e)});
        }
        if (text.isEmpty())
            return;
        // The object outlives its thread: it joins before it goes.
        QMetaObject::invokeMethod(
            this, [this, text] { emit finished(text); }, Qt::QueuedConnection);
    });
}
