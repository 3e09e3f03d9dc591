/*
 * Runs a throwaway WebDAV server for tests. start() writes a password file and an Apache
 * configuration into the given folder, hands the served folders to www-data when run as root, then
 * launches Apache and polls its port until it accepts a connection. A test then uses url() and
 * root(), and reads requests() and contentTypes() back from the custom logs Apache writes in that
 * folder. stop(), which the destructor also runs, ends the process. Copying is deleted because
 * each instance owns its running process.
 */
#pragma once

#include "ChildProcess.h"
#include "FreePort.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <pwd.h>
#include <unistd.h>

// The single user's login; digest switches both the AuthType and the format of the password file
// written by start().
struct DavServerOptions
{
    QString user = QStringLiteral("camera");
    QString password = QStringLiteral("D4v-s3cret!");
    bool digest = false;
};

// A real WebDAV server: Debian's Apache with mod_dav, started in the foreground (-X) with a
// configuration of its own in `folder`, on 127.0.0.1 on a free port. One user logs in with Basic
// or Digest; its files are under root(); in root()/locked/ every MOVE is refused. Stopped when it
// goes out of scope.
class DavTestServer
{
public:
    using Options = DavServerOptions;

    DavTestServer() = default;
    DavTestServer(const DavTestServer&) = delete;
    DavTestServer& operator=(const DavTestServer&) = delete;
    ~DavTestServer() { stop(); }

    // True only once the port accepts a connection; false when a file can't be written, www-data
    // is missing, a chown fails, Apache doesn't start, or it exits or stays silent through every
    // probe.
    bool start(const QString& folder, const Options& options = Options())
    {
        m_folder = folder;
        const QString www = folder + QStringLiteral("/www");
        // mkpath also creates www itself as the parent of locked; the lock folder holds DavLockDB.
        QDir().mkpath(www + QStringLiteral("/locked"));
        QDir().mkpath(folder + QStringLiteral("/lock"));
        const QByteArray realm = "pixamoor";
        QFile users(folder + QStringLiteral("/users"));
        if (!users.open(QIODevice::WriteOnly))
            return false;
        const QByteArray user = options.user.toUtf8();
        // Digest lines are user:realm:hex MD5 of user:realm:password, so realm must equal the
        // AuthName written below; Basic lines use the {SHA} form, base64 of the password's SHA-1.
        if (options.digest)
            users.write(user + ':' + realm + ':' +
                        QCryptographicHash::hash(user + ':' + realm + ':' + options.password.toUtf8(),
                                                 QCryptographicHash::Md5)
                            .toHex() +
                        '\n');
        else
            users.write(
                user + ":{SHA}" +
                QCryptographicHash::hash(options.password.toUtf8(), QCryptographicHash::Sha1).toBase64() +
                '\n');
        users.close();
        // Started as root, Apache serves as www-data: it must reach and write its folders.
        const bool root = ::geteuid() == 0;
        if (root) {
            const passwd* www_data = ::getpwnam("www-data");
            if (!www_data)
                return false;
            // Walks up from folder through each parent, adding execute-for-others so www-data can
            // pass through to it.
            for (QString up = folder; up != QLatin1String("/") && !up.isEmpty(); up = QFileInfo(up).path())
                QFile::setPermissions(up, QFile::permissions(up) | QFile::ExeOther);
            // Uploads and DAV locks are written by the server, so www-data must own these three
            // folders.
            for (const QString& path :
                 {www, www + QStringLiteral("/locked"), folder + QStringLiteral("/lock")})
                if (::chown(QFile::encodeName(path).constData(), www_data->pw_uid, www_data->pw_gid) != 0)
                    return false;
            // The users file stays the test's own but must be readable by others for www-data to
            // check logins.
            QFile::setPermissions(users.fileName(), QFile::permissions(users.fileName()) | QFile::ReadOther);
        }
        // The same port goes into Listen, the readiness probe and url().
        m_port = freePort();
        const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
        QStringList conf;
        conf << QStringLiteral("ServerRoot \"%1\"").arg(folder) << QStringLiteral("ServerName 127.0.0.1")
             << QStringLiteral("DefaultRuntimeDir \"%1\"").arg(folder)
             << QStringLiteral("PidFile \"%1/httpd.pid\"").arg(folder)
             << QStringLiteral("Listen 127.0.0.1:%1").arg(m_port)
             << QStringLiteral("ErrorLog \"%1/error.log\"").arg(folder) << QStringLiteral("LogLevel warn");
        // Prefork with -X keeps Apache in one foreground process, which m_process tracks and
        // stops.
        for (const char* module : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user",
                                   "auth_basic", "auth_digest", "dav", "dav_fs"})
            conf << QStringLiteral("LoadModule %1_module %2mod_%1.so").arg(QLatin1String(module), modules);
        // Only a root start can switch users; otherwise Apache keeps the test's own user.
        if (root)
            conf << QStringLiteral("User www-data") << QStringLiteral("Group www-data");
        // Two custom logs, one line per request: method, path and status in requests.log, method,
        // path and Content-Type header in types.log, both read back by logLines.
        conf << QStringLiteral("LogFormat \"%m %U %>s\" requests")
             << QStringLiteral("CustomLog \"%1/requests.log\" requests").arg(folder)
             << QStringLiteral("LogFormat \"%m %U %{Content-Type}i\" types")
             << QStringLiteral("CustomLog \"%1/types.log\" types").arg(folder)
             << QStringLiteral("DocumentRoot \"%1\"").arg(www)
             << QStringLiteral("DavLockDB \"%1/lock/DavLock\"").arg(folder)
             << QStringLiteral("<Directory \"%1\">").arg(www) << QStringLiteral("  Dav On")
             << QStringLiteral("  AuthType %1")
                    .arg(options.digest ? QStringLiteral("Digest") : QStringLiteral("Basic"))
             << QStringLiteral("  AuthName %1").arg(QString::fromLatin1(realm))
             << QStringLiteral("  AuthUserFile \"%1\"").arg(users.fileName())
             << QStringLiteral("  Require valid-user") << QStringLiteral("</Directory>")
             << QStringLiteral("<Directory \"%1/locked\">").arg(www) << QStringLiteral("  <Limit MOVE>")
             << QStringLiteral("    Require all denied") << QStringLiteral("  </Limit>")
             << QStringLiteral("  <LimitExcept MOVE>") << QStringLiteral("    Require valid-user")
             << QStringLiteral("  </LimitExcept>") << QStringLiteral("</Directory>");
        // Digest auth needs the file provider named explicitly to use AuthUserFile.
        if (options.digest)
            conf << QStringLiteral("<Directory \"%1\">").arg(www)
                 << QStringLiteral("  AuthDigestProvider file") << QStringLiteral("</Directory>");
        QFile file(folder + QStringLiteral("/httpd.conf"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(conf.join(u'\n').toUtf8() + '\n');
        file.close();

        // Apache's own output goes straight to the test's output.
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("/usr/sbin/apache2"), {"-X", "-f", file.fileName()});
        if (!m_process.waitForStarted(10000))
            return false;
        // Up once it answers.
        for (int i = 0; i < 200 && m_process.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            if (probe.waitForConnected(1000))
                return true;
            // A 50 ms pause that also notices Apache exiting.
            m_process.waitForFinished(50);
        }
        return false;
    }

    // Does nothing when not running; otherwise asks Apache to end, and kills it if it is still
    // there after 5 seconds.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    QString root() const { return m_folder + QStringLiteral("/www"); }

    // "METHOD /path status" of every request so far.
    QStringList requests() const { return logLines(QStringLiteral("/requests.log")); }
    // "METHOD /path Content-Type" of every request so far ("-" when it sent none).
    QStringList contentTypes() const { return logLines(QStringLiteral("/types.log")); }

private:
    // An empty list when the log doesn't exist yet; empty parts are skipped so the final newline
    // adds no blank entry.
    QStringList logLines(const QString& name) const
    {
        QFile file(m_folder + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QProcess m_process;
    QString m_folder;
    int m_port = 0;
};
