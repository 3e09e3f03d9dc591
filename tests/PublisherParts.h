#pragma once

#include "app/CaptureCycle.h"
#include "app/CaptureSchedule.h"
#include "app/Publisher.h"
#include "net/FtpUploader.h"
#include "net/Web.h"

// The Publisher's own parts, for tests that look at their state. The program reaches them only
// through the Publisher's verbs.
inline CaptureCycle& cycleOf(const Publisher& pub)
{
    return *pub.findChild<CaptureCycle*>(QString(), Qt::FindDirectChildrenOnly);
}

inline Web& webOf(const Publisher& pub)
{
    return *pub.findChild<Web*>(QString(), Qt::FindDirectChildrenOnly);
}

inline FtpUploader& ftpOf(const Publisher& pub)
{
    return *pub.findChild<FtpUploader*>(QString(), Qt::FindDirectChildrenOnly);
}

inline CaptureSchedule& scheduleOf(const Publisher& pub)
{
    return *pub.findChild<CaptureSchedule*>(QString(), Qt::FindDirectChildrenOnly);
}
