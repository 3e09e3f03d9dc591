#pragma once

#include "intl/LanguageChoice.h"

#include <QDateTime>
#include <exception>
#include <functional>

class Publisher;

// The program's start, in its order: the settings, the language, the saved driver and the web
// server, the start entry, the scheduled update check and the offline picture. It runs on the
// core alone, before any window exists, so a run without a display starts exactly as one with.
class StartUp
{
public:
    struct Hooks
    {
        // Shows or prints an error the user should read.
        std::function<void(const std::exception& error)> report;
        // Starts the silent update check when its schedule says it is due.
        std::function<void(int autoCheck, const QDateTime& lastCheck)> scheduledCheck;
    };

    // True when every step ran; false when the driver step or the offline picture failed, which
    // ends the start there (the window still opens, and never hides).
    static bool run(Publisher& core, const LanguageChoice& commandLine, const Hooks& hooks);

    // What the first show does without a driver: connects the only one there is and lets web
    // publishing begin. With several, pick chooses one (-1: none); it may be empty where nobody
    // can choose. Throws PixError when the driver cannot be connected.
    static void chooseDriver(Publisher& core, const std::function<int()>& pick);
};
