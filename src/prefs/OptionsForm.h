#pragma once

#include <QString>

struct Settings;

// What the preferences dialog shows and edits, control by control, without the widgets: the
// dialog reads and writes its controls through it, and the apply steps take it.
struct OptionsForm
{
    // The controls' ranges; a stored value outside them is shown at the nearest end.
    static constexpr int kFreqMin = 1;
    static constexpr int kFreqMax = 90000;
    static constexpr int kJpegMin = 0;
    static constexpr int kJpegMax = 100;
    static constexpr int kLimitMin = 1;
    static constexpr int kLimitMax = 90000;
    static constexpr int kPortMin = 0;
    static constexpr int kPortMax = 65534;
    static constexpr int kStreamFpsMin = 0;
    static constexpr int kStreamFpsMax = 60;

    // Image
    int seFreq = 1;
    int tbJpeg = 0;
    bool cbFin = false;
    QString jvFin;
    // FTP
    bool cbFTP = false;
    QString edHost;
    int sePort = 21;
    QString edUser;
    QString edPass;
    QString edPath;
    bool cbPassive = false;
    // Web
    bool cbWeb = false;
    int sePortWeb = 8080;
    int seStreamFps = 10;
    // General and updates
    bool cbAutoHide = false;
    bool cbUseMaj = false;
    bool rbDay = false;
    bool rbWeek = false;
    bool rbMounth = false;
    int CBLangue = 0; // 0 automatic, 1 French, 2 English
    bool cbFlood = false;
    bool cbLimit = false;
    int seLimit = 1;

    bool operator==(const OptionsForm&) const = default;

    // The controls as the dialog fills them from the settings when it opens.
    static OptionsForm fill(const Settings& settings);

    // AutoCheck for the update check box and the radio buttons: 0 when off or none is checked.
    int autoCheck() const;
    // Langue for the list's index: empty, "FR" or "US".
    QString langue() const;
};
