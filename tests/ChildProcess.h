#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

// A test that dies (a sanitizer's finding ends it at once) takes its servers with it: an orphan
// would keep the test's output open and ctest waiting for it.
inline void endWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A program run to its end: what it printed, and how it ended.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool finished = false; // ended by itself within the time, not by a signal
};

inline Run runToEnd(const QString& program, const QStringList& arguments, int timeoutMs,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                    const QString& folder = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    Run r;
    r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished)
        p.kill();
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
