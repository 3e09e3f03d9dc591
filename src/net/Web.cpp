#include "net/Web.h"

#include "history/HistoryLog.h"
#include "intl/Language.h"
#include "net/HostName.h"
#include "net/HttpRequestReader.h"
#include "net/HttpText.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"
#include "platform/TrayIcon.h"
#include "platform/Win1252.h"

#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

// Sends all of it; false when the client is gone or stalls past the send deadline.
bool sendAll(int socket, const char* data, std::size_t size, int flags)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, flags | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

void sendFile(int socket, int file, off_t size)
{
    off_t offset = 0;
    while (offset < size) {
        const ssize_t sent = ::sendfile(socket, file, &offset, std::size_t(size - offset));
        if (sent < 0 && errno == EINTR)
            continue;
        // Gone, stalled, or the file got shorter meanwhile: the connection ends here.
        if (sent <= 0)
            return;
    }
}

void appendLine(QByteArray& block, const char* name, const QByteArray& value)
{
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
}

const QByteArray kEmptyOk = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
const QByteArray kBadRequest = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
} // namespace

struct Web::Connection
{
    Web* web;
    quint64 number;
    int socket;
    in_addr peer;
    void* stack;
    QString address; // dotted
};

namespace {
const std::size_t kGuard = std::size_t(::sysconf(_SC_PAGESIZE));

void releaseStack(void* stack)
{
    ::munmap(static_cast<char*>(stack) - kGuard, Web::kThreadStack + kGuard);
}
} // namespace

Web::Web(SnapshotProvider snapshot, QObject* parent) : QObject(parent), m_snapshot(std::move(snapshot))
{
    m_sinceStart.start();
}

Web::~Web()
{
    stop();
}

void Web::setDefaultPort(int port)
{
    m_defaultPort = port;
}

void Web::setActive(bool active)
{
    if (active)
        start();
    else
        stop();
}

void Web::configure(bool active, int port)
{
    if (port != m_defaultPort) {
        stop();
        m_defaultPort = port;
    }
    setActive(active);
}

void Web::start()
{
    if (isActive())
        return;
    const int port = m_defaultPort;
    const auto failure = [port](int error) {
        return PixError(QStringLiteral("Impossible d'activer le serveur Web sur le port %1 : %2")
                            .arg(port)
                            .arg(systemError(error)));
    };
    if (port < 0 || port > 65535)
        throw failure(EINVAL);
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        throw failure(errno);
    const int on = 1;
    // A restart must not wait for the old connections' TIME_WAIT; a port in use still fails.
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A client that stops reading is dropped like one that stops sending. Accepted sockets
    // inherit the limit.
    const long long timeout = m_readTimeout;
    timeval sendLimit{time_t(timeout / 1000), suseconds_t((timeout % 1000) * 1000)};
    ::setsockopt(listening, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(quint16(port));
    socklen_t length = sizeof address;
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, SOMAXCONN) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(listening);
        throw failure(error);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int error = errno;
        ::close(listening);
        throw failure(error);
    }

    m_listenSocket = listening;
    m_wake = wake;
    m_boundPort = ntohs(address.sin_port);
    m_stopping = false;
    m_listener = std::thread(&Web::acceptLoop, this);
}

void Web::stop()
{
    if (!isActive())
        return;
    m_stopping = true;
    // Wakes the accept loop wherever it waits.
    ::shutdown(m_listenSocket, SHUT_RDWR);
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_wake, &one, sizeof one);
    m_listener.join();
    ::close(m_listenSocket);
    ::close(m_wake);
    m_listenSocket = -1;
    m_wake = -1;
    m_boundPort = 0;

    std::vector<Ended> ended;
    {
        std::unique_lock lock(m_connectionsMutex);
        // Every blocked read or send returns at once; the threads then end by themselves.
        for (const auto& [number, socket] : m_open)
            ::shutdown(socket, SHUT_RDWR);
        m_connectionEnded.wait(lock, [this] { return m_open.empty(); });
        ended.swap(m_finished);
    }
    joinEnded(ended);
    for (void* stack : m_stacks)
        releaseStack(stack);
    m_stacks.clear();
}

int Web::connectionCount() const
{
    std::lock_guard lock(m_connectionsMutex);
    return int(m_open.size());
}

void Web::pause()
{
    // Out of descriptors or threads: refuse for a moment, then try again.
    pollfd wait{m_wake, POLLIN, 0};
    ::poll(&wait, 1, 100);
}

void Web::joinEnded(std::vector<Ended>& ended)
{
    for (const Ended& e : ended) {
        pthread_join(e.thread, nullptr);
        // Joined, the thread no longer uses its stack.
        if (m_stacks.size() < kSpareStacks)
            m_stacks.push_back(e.stack);
        else
            releaseStack(e.stack);
    }
    ended.clear();
}

void Web::reapFinished()
{
    std::vector<Ended> ended;
    {
        std::lock_guard lock(m_connectionsMutex);
        ended.swap(m_finished);
    }
    joinEnded(ended);
}

void* Web::takeStack()
{
    if (!m_stacks.empty()) {
        void* stack = m_stacks.back();
        m_stacks.pop_back();
        return stack;
    }
    // Our own stacks, used again and again: the C library would give the memory of each ended
    // thread's stack back to the system and fault it in again for the next one.
    void* block = ::mmap(nullptr, kThreadStack + kGuard, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    ::mprotect(block, kGuard, PROT_NONE); // the guard below the stack
    return static_cast<char*>(block) + kGuard;
}

void Web::acceptLoop()
{
    // A client that leaves mid-answer makes sendfile raise SIGPIPE on its connection's thread.
    // Blocked here and in the connection threads, which inherit the mask, it stays pending on
    // that thread and goes with it, whatever the program does with the signal elsewhere.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    while (!m_stopping) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket =
            ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (m_stopping) {
            if (socket >= 0)
                ::close(socket);
            break;
        }
        if (socket < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pause();
            else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EPROTO)
                pause(); // unexpected: never spin
            continue;
        }
        reapFinished();
        void* stack = takeStack();
        auto* connection = new Connection{this, 0, socket, peer.sin_addr, stack, QString()};
        {
            std::lock_guard lock(m_connectionsMutex);
            connection->number = m_nextConnection++;
            m_open.emplace(connection->number, socket);
        }
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_t thread;
        const bool started = stack && pthread_attr_setstack(&attributes, stack, kThreadStack) == 0 &&
                             pthread_create(&thread, &attributes, &Web::runConnection, connection) == 0;
        pthread_attr_destroy(&attributes);
        if (!started) {
            {
                std::lock_guard lock(m_connectionsMutex);
                m_open.erase(connection->number);
            }
            m_connectionEnded.notify_all();
            ::close(socket);
            delete connection;
            if (stack)
                m_stacks.push_back(stack);
            pause();
        }
    }
}

void* Web::runConnection(void* argument)
{
    auto* connection = static_cast<Connection*>(argument);
    Web* web = connection->web;
    try {
        web->serve(*connection);
    } catch (...) {
        // Whatever went wrong ends this connection only.
    }
    const int socket = connection->socket;
    {
        std::lock_guard lock(web->m_connectionsMutex);
        web->m_open.erase(connection->number);
        web->m_finished.push_back(Ended{pthread_self(), connection->stack});
    }
    // Closed once stop can no longer shut it down, so the number is never someone else's.
    ::close(socket);
    delete connection;
    web->m_connectionEnded.notify_all();
    return nullptr;
}

void Web::serve(Connection& connection)
{
    const long long timeout = m_readTimeout;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &connection.peer, text, sizeof text);
    connection.address = QString::fromLatin1(text);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    const HttpRequestReader::Result request = HttpRequestReader::read(connection.socket, deadline);
    switch (request.outcome) {
    case HttpRequestReader::Outcome::Gone:
        return;
    case HttpRequestReader::Outcome::Malformed:
        sendAll(connection.socket, kBadRequest.constData(), std::size_t(kBadRequest.size()), 0);
        return;
    case HttpRequestReader::Outcome::Complete:
        break;
    }
    if (request.method == "GET" || request.method == "POST")
        WebCommandGet(connection, false);
    else if (request.method == "HEAD")
        WebCommandGet(connection, true);
    else
        sendAll(connection.socket, kEmptyOk.constData(), std::size_t(kEmptyOk.size()), 0);
}

void Web::WebCommandGet(Connection& connection, bool head)
{
    const QString& address = connection.address;
    QByteArray lines; // the header lines set so far, as they go out
    QByteArray type;
    try {
        // 1. The request icon.
        postState(true, nullptr);

        // 2. The history entry, with the bare address.
        if (m_history)
            m_history->historize(Msg(QStringLiteral("DemandeImg")), address);

        // 3 and 4. The web status and with it the tray hint.
        // Universal time here: the local time is worked out once per delivery, not per request.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const Status status{now, address, m_hostLookup ? m_hostLookup(address) : IpToHostName(address)};
        postState(false, &status);

        // 5. The response fields, and 6. the file, from one reading of the program's state.
        const PublishSnapshot snapshot = m_snapshot ? m_snapshot() : PublishSnapshot();
        const QByteArray date = HttpText::date(std::time_t(now / 1000));
        const QString server = QStringLiteral("WebCam Pixamoor ") + snapshot.displayVersion +
                               QStringLiteral(" PRE ") + HttpText::makerHost();
        const QString path = (snapshot.useEnd && !snapshot.live)
                                 ? ProgramFolder::resolve(snapshot.endImage)
                                 : snapshot.captureFile(QStringLiteral(".jpg"));
        type = HttpText::contentType(path);
        appendLine(lines, "Date", date);
        appendLine(lines, "Refresh", QByteArray::number(snapshot.freq));
        appendLine(lines, "Expires", "0");
        appendLine(lines, "Server", Win1252::encode(server));
        appendLine(lines, "Last-Modified", date);

        // 7. The file, streamed from disk.
        const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        int error = file < 0 ? errno : 0;
        if (!error && ::fstat(file, &info) != 0)
            error = errno;
        else if (!error && !S_ISREG(info.st_mode))
            error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        if (error) {
            if (file >= 0)
                ::close(file);
            throw PixError(
                QStringLiteral("Impossible d'ouvrir le fichier %1 : %2").arg(path, systemError(error)));
        }

        QByteArray block = QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
        appendLine(block, "Content-Type", type);
        appendLine(block, "Content-Length", QByteArray::number(qint64(info.st_size)));
        block += lines;
        block += "\r\n";
        // The header and the start of the body leave in one segment.
        if (sendAll(connection.socket, block.constData(), std::size_t(block.size()), head ? 0 : MSG_MORE) &&
            !head)
            sendFile(connection.socket, file, info.st_size);
        ::close(file);
    } catch (const PixError& e) {
        // Nothing was sent yet: the error's text is the answer, with the lines set so far.
        const QByteArray body = Win1252::encode(e.text());
        QByteArray block = QByteArrayLiteral("HTTP/1.1 500 Internal Server Error\r\n");
        if (!type.isEmpty())
            appendLine(block, "Content-Type", type);
        appendLine(block, "Content-Length", QByteArray::number(body.size()));
        block += lines;
        block += "\r\n";
        if (!head)
            block += body;
        sendAll(connection.socket, block.constData(), std::size_t(block.size()), 0);
    }
    // 8. The connection is closed by the caller.
}

void Web::postState(bool icon, const Status* status)
{
    bool post = false;
    {
        std::lock_guard lock(m_stateMutex);
        if (icon)
            m_iconPending = true;
        if (status) {
            m_statusPending = true;
            m_status = *status;
        }
        post = !std::exchange(m_statePosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, &Web::deliverState, Qt::QueuedConnection);
}

void Web::deliverState()
{
    const qint64 now = m_sinceStart.elapsed();
    if (m_lastDelivery >= 0 && now - m_lastDelivery < kStateInterval) {
        QTimer::singleShot(kStateInterval - (now - m_lastDelivery), this, &Web::deliverState);
        return;
    }
    m_lastDelivery = now;
    bool icon = false;
    bool hasStatus = false;
    Status status;
    {
        std::lock_guard lock(m_stateMutex);
        icon = std::exchange(m_iconPending, false);
        hasStatus = std::exchange(m_statusPending, false);
        status = m_status;
        m_statePosted = false;
    }
    if (icon)
        emit trayIconRequested(trayIconName(TrayIcon::Red));
    if (hasStatus) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(status.when);
        const QString when =
            RegionalFormat::shortDate(local.date()) + u' ' + RegionalFormat::longTime(local.time());
        emit webStatusChanged(MsgFmt(QStringLiteral("LastAcces"), {when, status.address}) +
                              QStringLiteral("\r\n") + Msg(QStringLiteral("Client")) + u' ' + status.host);
    }
}
