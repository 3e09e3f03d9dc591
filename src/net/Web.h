#pragma once

#include "model/PublishSnapshot.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <vector>

class HistoryLog;

// The embedded web server. Every request gets the picture that is current at that moment: the
// newest capture, or the offline picture while live capture is off, with the refresh and expiry
// lines, and is recorded in the history. One thread per connection, one request per connection.
//
// Start, stop and the port belong to the thread that owns this object. What the requests change
// in the window (the tray icon, the web status and with it the tray hint) comes back on that
// thread through the signals below, batched: a burst of requests costs a few deliveries, each
// carrying the state the last request left.
class Web : public QObject
{
    Q_OBJECT
public:
    using SnapshotProvider = std::function<PublishSnapshot()>;
    using HostLookup = std::function<QString(const QString& address)>;

    static constexpr int kDefaultPort = 8080;
    static constexpr std::size_t kThreadStack = 256 * 1024;
    // Stacks of ended connections kept for the next ones.
    static constexpr std::size_t kSpareStacks = 64;
    // Window state leaves at most this often during a burst of requests.
    static constexpr int kStateInterval = 100; // ms

    // snapshot is called on the connection threads, once per request.
    explicit Web(SnapshotProvider snapshot, QObject* parent = nullptr);
    // Stops the server.
    ~Web() override;

    int defaultPort() const { return m_defaultPort; }
    // Taken at the next start; 0 lets the system choose (tests).
    void setDefaultPort(int port);

    // Listens on all IPv4 addresses at the default port. Throws PixError with a text for the user
    // when the port cannot be bound; the server then stays stopped. Nothing when already active.
    void start();
    // Closes the listening socket and every open connection, and returns once their threads have
    // ended. Nothing when stopped.
    void stop();
    bool isActive() const { return m_listener.joinable(); }
    void setActive(bool active);
    // The preferences' way: a new port stops a running server first; then the server runs or
    // not as asked. Throws like start.
    void configure(bool active, int port);
    // The port listened on while active (the system's choice for 0), else 0.
    int boundPort() const { return m_boundPort; }

    // Connection threads that have not ended yet.
    int connectionCount() const;

    // The history that records the requests (none: not recorded). Seams for tests: how long a
    // request may take to arrive (30 s; taken for sending at the next start), the reverse lookup
    // for the web status (IpToHostName).
    void setReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout.count(); }
    void setHistoryLog(HistoryLog* log) { m_history = log; }
    void setHostLookup(HostLookup lookup) { m_hostLookup = std::move(lookup); }

signals:
    // A request came in: the tray shows this icon (TrayIcon::Red) until the window changes it.
    void trayIconRequested(const QString& iconName);
    // The two lines of the web status after the latest request; the tray hint shows them.
    void webStatusChanged(const QString& status);

private:
    struct Connection;
    struct Ended
    {
        pthread_t thread;
        void* stack;
    };
    struct Status
    {
        qint64 when = 0; // ms since the epoch
        QString address;
        QString host;
    };

    void acceptLoop();
    void pause();
    void reapFinished();
    void* takeStack();
    void joinEnded(std::vector<Ended>& ended);
    static void* runConnection(void* connection);
    void serve(Connection& connection);
    void WebCommandGet(Connection& connection, bool head);

    void postState(bool icon, const Status* status);
    void deliverState();

    SnapshotProvider m_snapshot;
    HostLookup m_hostLookup;
    HistoryLog* m_history = nullptr;
    std::atomic<long long> m_readTimeout{30000}; // ms
    int m_defaultPort = kDefaultPort;
    int m_boundPort = 0;

    int m_listenSocket = -1;
    int m_wake = -1; // an eventfd that ends the accept loop's pauses
    std::atomic<bool> m_stopping{false};
    std::thread m_listener;

    mutable std::mutex m_connectionsMutex;
    std::condition_variable m_connectionEnded;
    std::unordered_map<quint64, int> m_open; // connection number -> socket
    std::vector<Ended> m_finished;           // ended or ending, to be joined
    std::vector<void*> m_stacks;             // spare stacks, of the accept loop's thread only
    quint64 m_nextConnection = 0;

    std::mutex m_stateMutex;
    bool m_iconPending = false;
    bool m_statusPending = false;
    Status m_status;
    bool m_statePosted = false;
    QElapsedTimer m_sinceStart;
    qint64 m_lastDelivery = -1;
};
