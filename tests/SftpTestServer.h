#pragma once

#include "PythonTestServer.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

struct SftpServerOptions
{
    QString user = QStringLiteral("camera");
    QString password = QStringLiteral("Tr3s-s3cret!"); // empty: no password logins
    QString authorizedKey;                             // a public key file whose key may log in
    bool noRename = false;                             // every rename is refused
    bool stallWrites = false;                          // data taken, never acknowledged
};

// A real SFTP server (asyncssh, tests/sftp_server.py) on 127.0.0.1 on a free port, with one user
// whose home folder is home/USER under `root`. Stopped when it goes out of scope.
class SftpTestServer : public PythonTestServer
{
public:
    using Options = SftpServerOptions;

    SftpTestServer() = default;
    SftpTestServer(const SftpTestServer&) = delete;
    SftpTestServer& operator=(const SftpTestServer&) = delete;

    // Starts the server and waits for its port; false when it did not come up.
    bool start(const QString& root, const QString& logPath, const Options& options = Options())
    {
        m_logPath = logPath;
        m_hostKeyPath = logPath + QStringLiteral(".hostkey");
        QStringList args{QStringLiteral("-W"),
                         QStringLiteral("ignore"),
                         QStringLiteral(PIXAMOOR_TESTS_DIR "/sftp_server.py"),
                         QStringLiteral("--root"),
                         root,
                         QStringLiteral("--user"),
                         options.user,
                         QStringLiteral("--password"),
                         options.password,
                         QStringLiteral("--host-key-out"),
                         m_hostKeyPath,
                         QStringLiteral("--log"),
                         logPath};
        if (!options.authorizedKey.isEmpty())
            args << QStringLiteral("--authorized-key") << options.authorizedKey;
        if (options.noRename)
            args << QStringLiteral("--no-rename");
        if (options.stallWrites)
            args << QStringLiteral("--stall-writes");
        return launch(args, 15000);
    }

    // The server's host key as "type base64".
    QString hostKey() const
    {
        QFile file(m_hostKeyPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList fields = QString::fromUtf8(file.readAll()).simplified().split(u' ');
        return fields.size() >= 2 ? fields.at(0) + u' ' + fields.at(1) : QString();
    }

    // The line of known_hosts that trusts this server.
    QString knownHostsLine() const { return QStringLiteral("[127.0.0.1]:%1 %2").arg(port()).arg(hostKey()); }

    // Logins and file operations so far, in order.
    QStringList log() const
    {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_logPath;
    QString m_hostKeyPath;
};
