#pragma once

#include "ChildProcess.h"
#include "FreePort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#include <pwd.h>
#include <unistd.h>

// Debian's vsftpd on 127.0.0.1 on a free port, with explicit TLS required on control and data
// and its other defaults (data connections must resume the control connection's TLS session).
// One anonymous account that may write in uploadFolder(). Run in the foreground as the test's
// child (as root, as CI runs, or as any user); stopped when it goes out of scope.
class VsftpdTestServer
{
public:
    VsftpdTestServer() = default;
    VsftpdTestServer(const VsftpdTestServer&) = delete;
    VsftpdTestServer& operator=(const VsftpdTestServer&) = delete;
    ~VsftpdTestServer() { stop(); }

    static QString user() { return QStringLiteral("anonymous"); }
    static QString password() { return QStringLiteral("camera@example.invalid"); }

    // Builds the server's files in `folder` (made private and empty first) and waits until it
    // accepts connections; false with the reason in error() when it did not come up.
    bool start(const QString& folder)
    {
        QDir(folder).removeRecursively();
        const QString root = folder + QStringLiteral("/root");
        const QString empty = folder + QStringLiteral("/empty");
        m_upload = root + QStringLiteral("/pub");
        m_certificate = folder + QStringLiteral("/server.pem");
        if (!QDir().mkpath(m_upload) || !QDir().mkpath(empty))
            return failed(QStringLiteral("cannot make ") + folder);
        // As root, vsftpd drops to the "ftp" user inside a chroot whose top it must not be able
        // to write; only the upload folder is that user's. Any other user runs it as itself.
        const bool asRoot = ::geteuid() == 0;
        if (asRoot) {
            const passwd* ftp = ::getpwnam("ftp");
            if (!ftp || ::chown(QFile::encodeName(m_upload).constData(), ftp->pw_uid, ftp->pw_gid) != 0)
                return failed(QStringLiteral("no \"ftp\" user to own the uploads"));
        }
        const Run cert = runToEnd(QStringLiteral("openssl"),
                                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                   "/CN=pixamoor-test", "-keyout", m_certificate, "-out", m_certificate},
                                  30000);
        if (!cert.finished || cert.exitCode != 0)
            return failed(QStringLiteral("openssl: ") + QString::fromLocal8Bit(cert.err));

        m_port = freePort();
        const int pasv = freePort();
        const int pasvLast = std::min(pasv + 99, 65535);
        QStringList conf{
            "listen=YES",
            "listen_ipv6=NO",
            "listen_address=127.0.0.1",
            QStringLiteral("listen_port=%1").arg(m_port),
            "background=NO",
            "pasv_enable=YES",
            "pasv_address=127.0.0.1",
            QStringLiteral("pasv_min_port=%1").arg(pasv),
            QStringLiteral("pasv_max_port=%1").arg(pasvLast),
            "local_enable=NO",
            "anonymous_enable=YES",
            "no_anon_password=YES",
            "write_enable=YES",
            "anon_upload_enable=YES",
            "anon_mkdir_write_enable=YES",
            "anon_other_write_enable=YES", // overwrite and rename: the live file is replaced
            "anon_root=" + root,
            "ssl_enable=YES",
            "allow_anon_ssl=YES",
            "force_anon_logins_ssl=YES", // what force_local_* ask of local users by default
            "force_anon_data_ssl=YES",
            "rsa_cert_file=" + m_certificate,
            "secure_chroot_dir=" + empty,
            // A container may refuse the system calls that the sandbox sets up.
            "seccomp_sandbox=NO",
            "xferlog_enable=NO",
            "log_ftp_protocol=YES",
            "vsftpd_log_file=" + folder + QStringLiteral("/vsftpd.log"),
        };
        if (!asRoot)
            conf << QStringLiteral("run_as_launching_user=YES");
        QFile file(folder + QStringLiteral("/vsftpd.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.join(u'\n').toUtf8() + '\n') < 0 ||
            !file.flush())
            return failed(QStringLiteral("cannot write ") + file.fileName());
        file.close();
        m_log = folder + QStringLiteral("/vsftpd.log");

        m_process.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("vsftpd"), {file.fileName()});
        if (!m_process.waitForStarted(10000))
            return failed(QStringLiteral("vsftpd (Debian's vsftpd) did not start: ") +
                          m_process.errorString());
        // It says nothing once it listens: knock until it answers.
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired();) {
            if (m_process.state() != QProcess::Running)
                return failed(QStringLiteral("vsftpd ended: ") + QString::fromLocal8Bit(m_process.readAll()));
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            if (probe.waitForConnected(1000))
                return true;
            m_process.waitForReadyRead(20); // what it says when it gives up, or a short pause
        }
        return failed(QStringLiteral("vsftpd does not listen on %1").arg(m_port));
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }
    QString error() const { return m_error; }
    // The one folder the account may write: "pub/" in remote names.
    QString uploadFolder() const { return m_upload; }
    QString certificate() const { return m_certificate; }
    // The server's dialogue so far (commands and replies), for messages.
    QString log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    bool failed(const QString& why)
    {
        m_error = why;
        return false;
    }

    QProcess m_process;
    int m_port = 0;
    QString m_upload;
    QString m_certificate;
    QString m_log;
    QString m_error;
};
