#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString userName()
{
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty())
        u = QString::number(getuid());
    return u;
}

// A folder nobody else can put a file into: a real folder (not a link), ours, closed to others.
bool isPrivateFolder(const QString& path)
{
    struct stat st
    {
    };
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}
} // namespace

QString SingleInstance::privateFolder(const QString& programFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    // A name in /tmp anyone can predict: made private here, and used only once checked, so another
    // user who made it first gains nothing.
    const QString own = QDir::tempPath() + QStringLiteral("/pixamoor-") + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    if (isPrivateFolder(own))
        return own;
    return QDir(programFolder).absolutePath();
}

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent) : QObject(parent)
{
    const QByteArray hash =
        QCryptographicHash::hash(QDir(programFolder).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    const QString base = privateFolder(programFolder) + u'/' +
                         QStringLiteral("Bramlow-Pixamoor-%1-%2").arg(userName(), QString::fromLatin1(hash));
    m_lockPath = base + QStringLiteral(".lock");
    // A full path: a bare name would put the socket in /tmp.
    m_name = base + QStringLiteral(".sock");
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool SingleInstance::acquire()
{
    m_lockFd =
        ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return false; // not ours to take: the caller asks the running instance, then says so
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    // We hold the lock, so any socket left under our name is from a crashed instance.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_name);
    return true;
}

SingleInstance::Reply SingleInstance::activateRunning(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return Reply::None;
    socket.write("activate\n");
    socket.flush();
    if (!socket.waitForReadyRead(timeoutMs))
        return socket.state() == QLocalSocket::ConnectedState ? Reply::Posted : Reply::None;
    const QByteArray answer = socket.read(1);
    return answer.size() == 1 && answer.at(0) == kAnswer ? Reply::Answered : Reply::Posted;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard || !guard->canReadLine())
                return;
            guard->readAll();
            emit activationRequested();
            guard->write(QByteArray(1, kAnswer));
            guard->flush();
        });
    }
}
