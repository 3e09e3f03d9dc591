#include "imaging/CaptureDevice.h"

#include "imaging/BmpFile.h"

bool CaptureDevice::saveFrame(const QString& path) const
{
    return BmpFile::save(m_frameBuffer, path);
}
