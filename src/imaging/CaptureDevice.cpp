#include "imaging/CaptureDevice.h"

#include "imaging/BmpFile.h"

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
