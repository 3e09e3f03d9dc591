#pragma once

#include "model/PublishSnapshot.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>

// The state every publishing path reads: live capture, the slot of the newest finished capture
// and its encoded picture, and what the web server and the upload worker need of the settings.
// The main thread writes it; any thread takes a snapshot, copied under one lock so that a reader
// never sees the live flag of one moment and the slot of another.
class PublishState
{
public:
    PublishSnapshot snapshot() const;

    // The user's live switch.
    bool isLive() const;
    // False when the flag was already so.
    bool setLive(bool live);
    // The capture schedule holds capture back; false when it was already so.
    bool setPaused(bool paused);
    bool isPaused() const;
    // The connected camera is gone (unplugged, failing); false when it was already so.
    bool setCameraGone(bool gone);
    bool isCameraGone() const;
    // Capture runs: live, not paused and the camera there. It is the live flag that snapshot()
    // gives the readers, so a paused webcam, or one whose camera is gone, publishes its offline
    // picture as when live capture is off.
    bool capturing() const;

    // The slot of the newest finished capture files, 1 to 3.
    int captureSlot() const;
    void setCaptureSlot(int slot);
    // The capture file of the current slot, or of the one after it.
    QString captureFile(const QString& ext, bool next = false) const;

    // The picture the running cycle wrote to file for the next slot; it becomes the served one
    // when the slot advances.
    void setNextPicture(const QString& file, const QByteArray& bytes);
    // CaptureSlot := CaptureSlot mod 3 + 1, with the picture handed over for it. Without one, the
    // readers take the slot's file.
    void advanceSlot();

    // Changes the shared state under its lock, such as the settings the publishing threads read.
    void update(const std::function<void(PublishSnapshot& shared)>& change);
    void setDisplayVersion(const QString& text);
    QString displayVersion() const;

private:
    mutable std::mutex m_lock;
    PublishSnapshot m_shared; // its live flag is the user's switch; snapshot() adds the holds
    bool m_paused = false;
    bool m_cameraGone = false;
    QByteArray m_nextPicture;
    QString m_nextPictureFile;
};
