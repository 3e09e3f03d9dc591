#pragma once

#include "app/gui/StartedCore.h"
#include "app/gui/TfrmPixamoor.h"

#include <memory>

// The main window as the program makes it: the core started first, then the window handed it.
// The core lives as long as the window.
class StartedWindow : private std::unique_ptr<StartedCore>, public TfrmPixamoor
{
public:
    StartedWindow(const CommandLine& commandLine, HistoryLog& history, Services services = {})
        : std::unique_ptr<StartedCore>(
              std::make_unique<StartedCore>(commandLine, history, std::move(services))),
          TfrmPixamoor(commandLine, started().core(), started().completed(), &started().update())
    {
        started().attach(*this);
    }

private:
    StartedCore& started() { return **static_cast<std::unique_ptr<StartedCore>*>(this); }
};
