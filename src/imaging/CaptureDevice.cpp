/*
 * Control names get their text in the interface's language, the frame buffer is written as a BMP
 * file, and device threads run their work through the optional guard, catching anything that
 * escapes.
 */
#include "imaging/CaptureDevice.h"

#include "imaging/BmpFile.h"
#include "intl/Language.h"

QString ControlText(const char* key, const char* french)
{
    const QString name = QString::fromLatin1(key);
    const QString text = Msg(name);
    // A text equal to the key counts as no translation, so the French name is used.
    return text == name ? QString::fromUtf8(french) : text;
}

bool CaptureDevice::saveFrame(const QString& path) const
{
    return BmpFile::save(m_frameBuffer, path);
}

void CaptureDevice::runGuarded(const std::function<void()>& work) const noexcept
{
    try {
        if (m_threadGuard)
            m_threadGuard(work);
        else
            work();
    } catch (...) {
        // An exception leaving a thread would end the process.
    }
}
