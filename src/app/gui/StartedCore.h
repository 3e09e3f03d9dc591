#pragma once

#include "app/Publisher.h"
#include "net/gui/MajWeb.h"
#include "platform/CommandLine.h"

#include <QMetaObject>

class HistoryLog;
class TfrmPixamoor;

// The program's core as it starts: built, with its update check, and taken through the start
// sequence before any window exists. Until a window shows them, its errors go to the default
// error report (a box with no parent, or standard error where nobody can answer one).
class StartedCore
{
public:
    // history is the program's log; it outlives this.
    StartedCore(const CommandLine& commandLine, HistoryLog& history, Services services = {});
    StartedCore(const StartedCore&) = delete;
    StartedCore& operator=(const StartedCore&) = delete;

    Publisher& core() { return m_core; }
    MajWeb& update() { return m_update; }
    // Every step of the start ran.
    bool completed() const { return m_completed; }
    // The window of the program from now on: it shows the errors, and its closing stops the core.
    void attach(TfrmPixamoor& window);

private:
    Publisher m_core;
    MajWeb m_update;
    QMetaObject::Connection m_earlyErrors;
    bool m_completed = false;
};
