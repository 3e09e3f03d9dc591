#pragma once

#include "model/Metrics.h"
#include "model/PublishSnapshot.h"
#include "net/WebLogin.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HistoryLog;
class NewestFrame;
class TlsContext;
class WebConnection;
class WebLoop;
class WebPicture;
class WebRecorder;
class WebStream;
struct WebRecord;

// The embedded web server. Every request gets the picture that is current at that moment: the
// newest capture, or the offline picture while live capture is off, with the refresh and expiry
// lines, and is recorded in the history. One request per connection, then the connection closes.
// Beside it: /view, a page that shows the picture, and /metrics, the program's counts. When users
// are set, every path asks for their login first.
//
// With HTTPS on, the same port also speaks TLS (each connection tells by its first bytes), and a
// TLS connection may carry further requests; HTTPS only sends plain requests to https://.
//
// Connections run on event loops, one thread per core; the history entries and the reverse
// lookups of the web status run on a small pool beside them, so that neither a slow name service
// nor a slow disk holds up an answer.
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
    static constexpr int kDefaultConnectionLimit = 10000;
    // Window state leaves at most this often during a burst of requests.
    static constexpr int kStateInterval = 100; // ms
    // Threads that record the requests and look up their clients' names.
    static constexpr int kRecorders = 8;
    // How long the status may keep a client's name for its further requests.
    static constexpr qint64 kStatusNameKept = 60000; // ms
    // Open connections past which memory is given back once most of them are gone.
    static constexpr int kTrimAfter = 1024;
    // The Web/Https setting.
    enum class Https { Off = 0, Both = 1, Only = 2 };
    // How long a kept TLS connection may wait for its next request.
    static constexpr int kKeepAliveIdle = 5000; // ms

    // snapshot is called on the event loops, once per request.
    explicit Web(SnapshotProvider snapshot, QObject* parent = nullptr);
    // Stops the server, then records what is still waiting to be recorded.
    ~Web() override;

    int defaultPort() const { return m_defaultPort; }
    // Taken at the next start; 0 lets the system choose (tests).
    void setDefaultPort(int port);

    // Listens on all IPv6 and IPv4 addresses at the default port (IPv4 alone where the system
    // has no IPv6). Throws PixError with a text for the user when the port cannot be bound; the
    // server then stays stopped. Nothing when already active.
    void start();
    // Closes the listening socket and every open connection, and returns once they are gone.
    // Nothing when stopped.
    void stop();
    bool isActive() const { return !m_loops.empty(); }
    void setActive(bool active);
    // The preferences' way: a new port stops a running server first; then the server runs or
    // not as asked. Throws like start.
    void configure(bool active, int port);
    // The port listened on while active (the system's choice for 0), else 0.
    int boundPort() const { return m_boundPort; }

    // Past this many open connections, new ones are closed at once and counted; one history entry
    // a minute says how many. At least 1.
    void setConnectionLimit(int limit);
    // Connections open now.
    int connectionCount() const { return m_open.load(); }

    // The history that records the requests (none: not recorded). Seams for tests: how long a
    // request may take to arrive and a client may take no byte of the answer (30 s), how often
    // refusals are told (a minute), the reverse lookup for the web status (IpToHostName).
    void setReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout.count(); }
    void setRefusalInterval(std::chrono::milliseconds interval) { m_refusalInterval = interval.count(); }
    void setHistoryLog(HistoryLog* log) { m_history = log; }
    void setHostLookup(HostLookup lookup);
    // Where "/stream" takes its frames; without it every path gets the picture. Set before start.
    void setStreamFrames(NewestFrame* frames) { m_streamFrames = frames; }
    // Ends every open stream (the stream was switched off); the server goes on.
    void endStreams();
    // Who may see anything; none (the default): every path is open. Any thread.
    void setUsers(QList<WebLogin::User> users);
    // The counts the server bumps and /metrics shows (none: neither). Set before start.
    void setMetrics(Metrics* metrics) { m_metrics = metrics; }
    // Whether /metrics answers; else it gets what any other path gets.
    void setMetricsServed(bool served) { m_metricsServed = served; }

    // HTTPS beside HTTP, taken at the next start. Empty files: a certificate of our own, made
    // once in folder (SelfSignedCertificate). A certificate that cannot be used is told once in
    // the history and the server starts plain.
    void setHttps(Https mode, const QString& certificate, const QString& key, const QString& folder);
    // The SHA-256 fingerprint of the certificate served while HTTPS is on ("AB:CD:..."), else empty.
    QString httpsFingerprint() const;
    // Seam for tests: the idle time of a kept TLS connection.
    void setKeepAliveIdle(std::chrono::milliseconds idle) { m_keepAliveIdle = idle.count(); }
    std::chrono::milliseconds keepAliveIdle() const
    {
        return std::chrono::milliseconds(m_keepAliveIdle.load());
    }

signals:
    // A request came in: the tray shows this icon (TrayIcon::Red) until the window changes it.
    void trayIconRequested(const QString& iconName);
    // The two lines of the web status after the latest request; the tray hint shows them.
    void webStatusChanged(const QString& status);

private:
    friend class WebLoop;
    friend class WebConnection;
    struct Status
    {
        qint64 when = -1; // ms since the epoch
        QString address;
        QString host;
        qint64 lookedUp = -1; // when host was asked for, ms since the epoch
    };

    // The TLS context of the next start, or none (plain only); tells a failure once.
    std::shared_ptr<const TlsContext> httpsContext();

    // On the event loops.
    // A TLS connection failed, or a plain one came to an HTTPS-only port: told at most once per
    // refusal interval.
    void httpsFailed(const QString& address, const QString& reason);
    bool admit();
    void refused(WebLoop& loop);
    void ended();
    void answer(const std::shared_ptr<WebConnection>& connection);
    // Back on the connection's loop with the pool's verdict.
    void loginChecked(const std::weak_ptr<WebConnection>& weak, WebLogin::Verdict verdict);
    // Past the login.
    void serve(const std::shared_ptr<WebConnection>& connection);
    void refuse(WebConnection& connection, WebLogin::Verdict verdict);
    void WebCommandMetrics(WebConnection& connection, bool head);
    void WebCommandView(WebConnection& connection, bool head);
    // Writes an answer and counts it.
    void send(WebConnection& connection, Metrics::Status status, QByteArray head, QByteArray body);
    void lockedOut(const QString& address);
    void WebCommandGet(WebConnection& connection, bool head);
    // The live stream: its header, then one part per frame until the client or the server goes.
    void WebCommandStream(const std::shared_ptr<WebConnection>& connection, bool head,
                          const PublishSnapshot& snapshot);
    // Steps 1 to 4 of every answered request: the icon, the history entry, the web status.
    void recordRequest(const WebConnection& connection, qint64 now, bool stream = false);
    // The status names this client already, with a name found lately: the request's time only.
    bool refreshStatus(const QString& address, qint64 now);
    // On the recorders.
    void record(const WebRecord& record);
    void reportRefusals();

    void requestDelivery();
    void deliverState();

    SnapshotProvider m_snapshot;
    std::unique_ptr<WebPicture> m_picture;
    std::unique_ptr<WebLogin> m_login;
    Metrics* m_metrics = nullptr;
    std::atomic<bool> m_metricsServed{true};
    std::mutex m_lookupMutex;
    HostLookup m_hostLookup;
    std::atomic<HistoryLog*> m_history{nullptr};
    std::atomic<long long> m_readTimeout{30000};     // ms
    std::atomic<long long> m_refusalInterval{60000}; // ms
    int m_defaultPort = kDefaultPort;
    int m_boundPort = 0;

    Https m_https = Https::Off;
    QString m_certificate;
    QString m_key;
    QString m_certificateFolder;
    std::shared_ptr<const TlsContext> m_tlsMade;    // kept across starts until the settings change
    std::shared_ptr<const TlsContext> m_tlsServing; // while active with HTTPS
    bool m_tlsFailureTold = false;
    std::atomic<long long> m_keepAliveIdle{kKeepAliveIdle}; // ms
    std::atomic<long long> m_lastHttpsFailure{-1};          // ms since m_sinceStart

    std::vector<std::unique_ptr<WebLoop>> m_loops;
    std::unique_ptr<WebRecorder> m_recorder;
    std::atomic<int> m_open{0};
    std::atomic<int> m_mostOpen{0}; // since memory was last given back
    std::atomic<int> m_connectionLimit{kDefaultConnectionLimit};
    std::atomic<int> m_refused{0}; // since the last entry that told them

    NewestFrame* m_streamFrames = nullptr;
    std::mutex m_streamsMutex;
    std::vector<std::weak_ptr<WebStream>> m_streams; // open or ending
    bool m_streamsRefused = false;                   // stopping: no new stream starts

    std::atomic<bool> m_iconPending{false};
    std::atomic<bool> m_statePosted{false};
    std::mutex m_stateMutex;
    bool m_statusPending = false;
    Status m_status;
    QElapsedTimer m_sinceStart;
    qint64 m_lastDelivery = -1;
};
