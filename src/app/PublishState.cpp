/*
 * Guards all publishing state behind one mutex: each accessor locks it for one read or write, and
 * snapshot() copies the whole shared record at once. The stored live flag is the user's wish. The
 * pause and camera-gone holds are kept apart and folded in only when a copy is handed out. A
 * staged picture moves into the shared record only in advanceSlot.
 */
#include "app/PublishState.h"

#include <QDateTime>

#include <utility>

PublishSnapshot PublishState::snapshot() const
{
    std::lock_guard lock(m_lock);
    PublishSnapshot copy = m_shared;
    copy.live = copy.live && !m_paused && !m_cameraGone;
    return copy;
}

bool PublishState::isLive() const
{
    std::lock_guard lock(m_lock);
    return m_shared.live;
}

bool PublishState::setLive(bool live)
{
    std::lock_guard lock(m_lock);
    // std::exchange yields the old value, so the result is true only when the flag actually
    // changed.
    return std::exchange(m_shared.live, live) != live;
}

bool PublishState::setPaused(bool paused)
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_paused, paused) != paused;
}

bool PublishState::isPaused() const
{
    std::lock_guard lock(m_lock);
    return m_paused;
}

bool PublishState::setCameraGone(bool gone)
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_cameraGone, gone) != gone;
}

bool PublishState::isCameraGone() const
{
    std::lock_guard lock(m_lock);
    return m_cameraGone;
}

bool PublishState::capturing() const
{
    std::lock_guard lock(m_lock);
    return m_shared.live && !m_paused && !m_cameraGone;
}

int PublishState::captureSlot() const
{
    std::lock_guard lock(m_lock);
    return m_shared.captureSlot;
}

void PublishState::setCaptureSlot(int slot)
{
    std::lock_guard lock(m_lock);
    m_shared.captureSlot = slot;
}

QString PublishState::captureFile(const QString& ext, bool next) const
{
    std::lock_guard lock(m_lock);
    // Slots cycle 1, 2, 3: slot 3 gives 3 % 3 + 1 = 1.
    const int slot = next ? m_shared.captureSlot % 3 + 1 : m_shared.captureSlot;
    return PublishSnapshot::captureFileName(m_shared.pathCapture, slot, ext);
}

void PublishState::setNextPicture(const QString& file, const QByteArray& bytes)
{
    std::lock_guard lock(m_lock);
    m_nextPicture = bytes;
    m_nextPictureFile = file;
}

void PublishState::advanceSlot()
{
    std::lock_guard lock(m_lock);
    m_shared.captureSlot = m_shared.captureSlot % 3 + 1;
    // Taking the staged picture empties it. An advance without a fresh setNextPicture therefore
    // leaves picture null and the time and sequence untouched.
    m_shared.picture = std::exchange(m_nextPicture, QByteArray());
    m_shared.pictureFile = std::exchange(m_nextPictureFile, QString());
    if (!m_shared.picture.isNull()) {
        m_shared.pictureTime = QDateTime::currentMSecsSinceEpoch();
        ++m_shared.pictureSequence;
    }
}

void PublishState::update(const std::function<void(PublishSnapshot& shared)>& change)
{
    std::lock_guard lock(m_lock);
    change(m_shared);
}

void PublishState::setDisplayVersion(const QString& text)
{
    std::lock_guard lock(m_lock);
    m_shared.displayVersion = text;
}

QString PublishState::displayVersion() const
{
    std::lock_guard lock(m_lock);
    return m_shared.displayVersion;
}
