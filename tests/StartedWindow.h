#pragma once

#include "app/gui/StartedCore.h"
#include "app/gui/TfrmPixamoor.h"

#include <memory>

// Built before the window, as a base of its own, so that the core exists when the window is made.
struct StartedCoreHolder
{
    std::unique_ptr<StartedCore> started;
};

// The main window as the program makes it: the core started first, then the window handed it.
// The core lives as long as the window.
class StartedWindow : private StartedCoreHolder, public TfrmPixamoor
{
public:
    StartedWindow(const CommandLine& commandLine, HistoryLog& history, Services services = {})
        : StartedCoreHolder{std::make_unique<StartedCore>(commandLine, history, std::move(services))},
          TfrmPixamoor(commandLine, started->core(), started->completed(), &started->update())
    {
        started->attach(*this);
    }
};
