#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

// A test that dies (a sanitizer's finding ends it at once) takes its servers with it: an orphan
// would keep the test's output open and ctest waiting for it.
inline void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
