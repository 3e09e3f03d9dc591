#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>

class CaptureDevice;
struct Settings;

// The heartbeat: grabs a frame into the next of three rotating slots, stamps and encodes it,
// shows it and hands the previous slot's picture to the upload.
class CaptureCycle : public QObject
{
    Q_OBJECT
public:
    explicit CaptureCycle(Settings& settings, QObject* parent = nullptr);

    // What the cycle asks of the window that owns it.
    std::function<bool()> isLive = [] { return false; };
    std::function<bool()> isAppVisible = [] { return true; };
    std::function<CaptureDevice*()> device = [] { return nullptr; };
    // Loads a slot's bitmap into the shown picture and stamps the corner texts.
    std::function<void(QImage& shown, const QString& bmpPath)> drawCornerTexts;

    int CaptureSlot = 3;
    bool CycleBusy = false;

    // PathCapture + base + slot + ext; the slot after the current one when next.
    QString CaptureFileName(const QString& base, const QString& ext, bool next) const;

    // The capture timer: on means a cycle every Freq seconds; Freq 0 never ticks.
    void setTimerOn(bool on);
    bool timerOn() const { return m_timerOn; }
    // Reads Freq again; a running timer restarts its period.
    void applyPeriod();
    int timerInterval() const { return m_timer.interval(); }

    // One capture cycle.
    void TimerTimer();
    // The idle-time timer rule: switches the timer by the publishing flags, live capture and
    // CycleBusy, and runs a cycle when it switches on.
    void applyTimerRule();
    bool publishing() const;

    // Reloads the current slot's bitmap into the shown picture with its corner texts.
    void redrawCurrentSlot();

    // The shown picture.
    const QImage& shownPicture() const { return m_shown; }
    // Decodes a JPEG into the shown picture; relative names are tried against the program
    // folder. Throws PixError.
    void ShowPicture(const QString& path);
    // Shows EndImage: ".bmp" read as a bitmap, anything else as a JPEG. Throws PixError.
    void ShowOfflinePicture();

signals:
    void trayIconWanted(const QString& name);
    void pictureChanged(const QImage& picture);
    // The file of the current slot, finished by the previous cycle.
    void uploadWanted(const QString& path);
    void cycleFinished();

private:
    void loadIntoShown(const QString& bmpPath);

    Settings& m_settings;
    QTimer m_timer;
    bool m_timerOn = false;
    QImage m_shown;
};
