#pragma once

#include <QString>
#include <functional>

class CaptureDevice;

// Snapshots: the raw frame in the device's buffer (no new grab, no corner texts), saved under a
// chosen name or as the next numbered photo of the auto-save folder.
namespace Snapshot {
enum class Result { Saved, Cancelled, Refused };

// The frame's scratch bitmap in the capture folder, "temp.bmp"; it exists only during a command.
QString tempBitmapPath(const QString& pathCapture);

// pathAutoSave + "Photo " + N + ".jpg" for the first N from photoNumber on with no such file;
// photoNumber becomes that N, so a run fills the gaps left by deleted photos, then grows.
QString NextPhotoName(const QString& pathAutoSave, int& photoNumber);

// The save-dialog snapshot. The frame is written to temp.bmp before chooseName runs (it asks the
// user and returns the chosen name, empty when cancelled), so the snapshot is the frame of the
// moment of the command. By the name's last extension, in any letter case: ".jpg" is encoded
// with quality, ".bmp" receives the bitmap as written, replacing a file of that name; any other
// extension saves nothing and hands MsgFmt("ErreurSauve", name) to record for the history.
// temp.bmp never remains. Throws PixError when the picture cannot be read or written.
Result SaveAs(CaptureDevice& device, const QString& pathCapture, int quality,
              const std::function<QString()>& chooseName, const std::function<void(const QString&)>& record);

// The direct snapshot: the frame saved at once as NextPhotoName; returns that path. Throws
// PixError, with photoNumber already on the name that was not written.
QString SaveNextPhoto(CaptureDevice& device, const QString& pathCapture, const QString& pathAutoSave,
                      int quality, int& photoNumber);
} // namespace Snapshot
