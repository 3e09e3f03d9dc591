/*
 * start() launches python3's http.server with port 0 and learns the chosen port by scanning its
 * output. base() and url() build addresses from that port, so they give port 0 until start()
 * succeeds. put() writes straight into the served temporary folder, before or after start. The
 * destructor kills the child.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "ChildProcess.h"

// Python's own HTTP server on 127.0.0.1, on a free port, serving the files of a temporary folder:
// a missing file gives its 404 error page, a folder named without its final "/" a redirect.
class LocalHttpServer
{
public:
    ~LocalHttpServer() { stop(); }

    bool start()
    {
        // The temporary folder may fail to be created, and then there is nothing to serve.
        if (!m_root.isValid())
            return false;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        endWithTheTest(m_process);
        // -u unbuffers Python's output so the line naming the port arrives at once; port 0 lets
        // the system pick a free one.
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                         m_root.path(), QStringLiteral("0")});
        if (!m_process.waitForStarted(5000))
            return false;
        static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QByteArray said;
        // Up to 100 waits of about 100 ms each, roughly ten seconds, accumulating output because
        // the line may come in pieces; the first "port N" match wins, e.g. "port 43117" sets
        // m_port to 43117.
        for (int i = 0; i < 100 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            said += m_process.readAllStandardOutput();
            const QRegularExpressionMatch m = serving.match(QString::fromLatin1(said));
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
        }
        return m_port != 0;
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString url(const QString& path) const { return base() + QLatin1Char('/') + path; }

    // Writes a file to serve, making its folders.
    bool put(const QString& path, const QByteArray& bytes)
    {
        // A relative path lands under the root, e.g. "a/b/c.jpg" needs mkpath to create a/b first.
        const QString full = m_root.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        // True only when the open works and every byte was written; an existing file is truncated.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
};
