#pragma once

#include "ChildProcess.h"

#include <QProcess>
#include <QStringList>

// A test server written in Python (Debian's interpreter, which has the server modules) that
// prints the port it listens on as its first line.
class PythonTestServer
{
public:
    PythonTestServer() = default;
    PythonTestServer(const PythonTestServer&) = delete;
    PythonTestServer& operator=(const PythonTestServer&) = delete;
    ~PythonTestServer() { stop(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }

protected:
    bool launch(const QStringList& args, int portTimeoutMs)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.contains('\n') && m_process.waitForReadyRead(portTimeoutMs))
            line += m_process.readAllStandardOutput();
        m_port = line.trimmed().toInt();
        return m_port > 0;
    }

private:
    QProcess m_process;
    int m_port = 0;
};
