#pragma once

#include "imaging/CaptureDevice.h"
#include "imaging/V4l2Device.h"
#include "imaging/V4l2Functions.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// The capture sources the user can choose from, addressed by their position in the list.
namespace DriverList {
// The V4L2 capture devices at /dev/video0../dev/video9, in number order, each described by its
// card name (made unique with " (2)", " (3)", ...). When there is none, the one entry is the
// built-in test pattern, made by testPatternFactory. The cameras' devices run with options.
QList<DriverEntry> enumerate(const V4l2Functions& functions,
                             std::function<std::unique_ptr<CaptureDevice>()> testPatternFactory,
                             const QString& testPatternName, V4l2Device::Options options = {});
// The descriptions, in list order.
QStringList descriptions(const QList<DriverEntry>& entries);
} // namespace DriverList
