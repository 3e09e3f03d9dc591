#pragma once

#include "PythonTestServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>

struct FtpServerOptions
{
    QString user = QStringLiteral("camera");
    QString password = QStringLiteral("Tr3s-s3cret!");
    int rate = 0;             // bytes per second a data connection reads; 0: no limit
    int abortAfter = -1;      // the first upload's data connection breaks after that many bytes
    QString tlsCert;          // explicit TLS required; a self-signed certificate is made in this PEM file
    bool noRename = false;    // every rename is refused
    bool refuseLogin = false; // every login is refused with a reply of two lines
    bool withhold226 = false; // an upload's data is taken, its final reply never sent: the session hangs
    bool diskFull = false;    // every upload is refused for want of room (452)
};

// A real FTP server (Debian's pyftpdlib) on 127.0.0.1 on a free port, with one user who may
// write in `root`, run by tests/ftp_server.py. Stopped when it goes out of scope.
class FtpTestServer : public PythonTestServer
{
public:
    using Options = FtpServerOptions;

    FtpTestServer() = default;
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Starts the server and waits for its port; false when it did not come up.
    bool start(const QString& root, const QString& logPath, const Options& options = Options())
    {
        m_logPath = logPath;
        QStringList args{QStringLiteral(PIXAMOOR_TESTS_DIR "/ftp_server.py"),
                         QStringLiteral("--root"),
                         root,
                         QStringLiteral("--user"),
                         options.user,
                         QStringLiteral("--password"),
                         options.password,
                         QStringLiteral("--log"),
                         logPath,
                         QStringLiteral("--rate"),
                         QString::number(options.rate),
                         QStringLiteral("--abort-after"),
                         QString::number(options.abortAfter)};
        if (!options.tlsCert.isEmpty())
            args << QStringLiteral("--tls-cert") << options.tlsCert;
        if (options.noRename)
            args << QStringLiteral("--no-rename");
        if (options.refuseLogin)
            args << QStringLiteral("--refuse-login");
        if (options.withhold226)
            args << QStringLiteral("--withhold-226");
        if (options.diskFull)
            args << QStringLiteral("--disk-full");
        return launch(args, 10000);
    }

    // The commands and session events the server saw so far, in order.
    QStringList log() const
    {
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QString m_logPath;
};

// The SHA-256 fingerprint of the first certificate of a PEM file, as openssl prints it.
inline QString pemFingerprint(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    const qsizetype from = pem.indexOf(begin) + begin.size();
    const qsizetype to = pem.indexOf("-----END CERTIFICATE-----");
    const QByteArray der = QByteArray::fromBase64(pem.mid(from, to - from));
    return QString::fromLatin1(
        QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}
