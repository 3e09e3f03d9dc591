#include "net/Web.h"

#include "history/HistoryLog.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/NewestFrame.h"
#include "net/HostName.h"
#include "net/HttpText.h"
#include "net/SelfSignedCertificate.h"
#include "net/StreamText.h"
#include "net/TlsContext.h"
#include "net/ViewerPage.h"
#include "net/WebConnection.h"
#include "net/WebPicture.h"
#include "net/WebRecorder.h"
#include "net/WebStream.h"
#include "net/WebVideo.h"
#include "platform/PixError.h"
#include "platform/RegionalFormat.h"
#include "platform/TrayIcon.h"
#include "platform/Win1252.h"

#include <QTimer>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {
QString systemError(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

void appendLine(QByteArray& block, const char* name, const QByteArray& value)
{
    block += name;
    block += ": ";
    block += value;
    block += "\r\n";
}

// The path itself, or with a query.
bool isTarget(std::string_view target, std::string_view path)
{
    return target.starts_with(path) && (target.size() == path.size() || target[path.size()] == '?');
}

bool isStreamTarget(std::string_view target)
{
    return isTarget(target, "/stream");
}

// Every answer ends its header with Connection: close, as a server that closes after one answer must.
const QByteArray kEmptyOk =
    QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
const QByteArray kBadRequest =
    QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
const QByteArray kUnauthorized = QByteArrayLiteral(
    "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
    "WWW-Authenticate: Basic realm=\"Pixamoor\", charset=\"UTF-8\"\r\nConnection: close\r\n\r\n");
const QByteArray kTooMany = QByteArrayLiteral(
    "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\nRetry-After: 60\r\nConnection: close\r\n\r\n");

// The HTTP date of that moment, made once a second per thread.
QByteArray httpDate(qint64 ms)
{
    thread_local qint64 second = -1;
    thread_local QByteArray text;
    if (ms / 1000 != second) {
        second = ms / 1000;
        text = HttpText::date(std::time_t(second));
    }
    return text;
}

// Whether the client's copy is this picture: If-None-Match when sent, else If-Modified-Since not
// older than the picture.
bool notModified(const HttpRequestReader& request, const WebPicture::Choice& picture)
{
    const std::string ifNoneMatch = request.field("If-None-Match");
    if (!ifNoneMatch.empty())
        return HttpText::tagMatches(
            ifNoneMatch, std::string_view(picture.tag.constData(), std::size_t(picture.tag.size())));
    const std::string ifModifiedSince = request.field("If-Modified-Since");
    if (ifModifiedSince.empty() || picture.modified <= 0)
        return false;
    // The last text asked about, per thread: a polling browser sends the same one again and again.
    thread_local std::string lastText;
    thread_local std::optional<std::time_t> lastTime;
    if (ifModifiedSince != lastText) {
        lastText = ifModifiedSince;
        lastTime = HttpText::parseDate(ifModifiedSince);
    }
    return lastTime && *lastTime >= picture.modified / 1000;
}

// The Server line's value, made once per version text per thread.
QByteArray serverValue(const QString& displayVersion)
{
    thread_local QString version;
    thread_local QByteArray value;
    if (value.isEmpty() || displayVersion != version) {
        version = displayVersion;
        value = Win1252::encode(QStringLiteral("WebCam Pixamoor ") + displayVersion +
                                QStringLiteral(" PRE ") + HttpText::makerHost());
    }
    return value;
}

// A listening socket on every address at that port: IPv6 and IPv4 together where the system has
// IPv6, else IPv4 alone. -1 with the error in errno.
int listenOn(int port)
{
    for (const int family : {AF_INET6, AF_INET}) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (family == AF_INET6 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT))
                continue;
            return -1;
        }
        const int on = 1;
        const int off = 0;
        // A restart must not wait for the old connections' TIME_WAIT; a port in use still fails.
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int bound = -1;
        if (family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_any;
            address.sin6_port = htons(quint16(port));
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            address.sin_port = htons(quint16(port));
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        if (bound == 0 && ::listen(fd, SOMAXCONN) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        // IPv6 switched off on this machine: IPv4 alone.
        if (family == AF_INET6 && (error == EADDRNOTAVAIL || error == EAFNOSUPPORT))
            continue;
        errno = error;
        return -1;
    }
    return -1;
}

// Each connection holds a descriptor: the usual soft limit (1024) would refuse clients long before
// the limit on connections does.
void allowDescriptors(int connections)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(connections) + 256;
    if (limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int boundPortOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}
} // namespace

Web::Web(SnapshotProvider snapshot, QObject* parent)
    : QObject(parent), m_snapshot(std::move(snapshot)), m_picture(std::make_unique<WebPicture>()),
      m_login(std::make_unique<WebLogin>(int(std::max(1u, std::thread::hardware_concurrency()))))
{
    m_sinceStart.start();
    m_login->setLockedOut([this](const QString& address) {
        QMetaObject::invokeMethod(
            this, [this, address] { lockedOut(address); }, Qt::QueuedConnection);
    });
}

Web::~Web()
{
    stop();
    // What is left to record goes into the history before the server goes.
    m_recorder.reset();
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

void Web::setConnectionLimit(int limit)
{
    m_connectionLimit = std::max(1, limit);
}

void Web::setUsers(QList<WebLogin::User> users)
{
    m_login->setUsers(std::move(users));
}

void Web::setHostLookup(HostLookup lookup)
{
    std::lock_guard lock(m_lookupMutex);
    m_hostLookup = std::move(lookup);
}

void Web::start()
{
    if (isActive())
        return;
    const int port = m_defaultPort;
    const auto failure = [port](int error) {
        return PixError(ErrorKey::WebPort, {QString::number(port), ErrorArg::system(error)});
    };
    if (port < 0 || port > 65535)
        throw failure(EINVAL);
    allowDescriptors(m_connectionLimit);
    const int listening = listenOn(port);
    if (listening < 0)
        throw failure(errno);

    if (!m_recorder)
        m_recorder = std::make_unique<WebRecorder>(kRecorders, [this](const WebRecord& r) { record(r); });
    std::shared_ptr<const TlsContext> tls = httpsContext();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<WebLoop>> loops;
    try {
        for (unsigned i = 0; i < cores; ++i) {
            // Each loop waits on the same socket, through a descriptor of its own.
            const int own = ::fcntl(listening, F_DUPFD_CLOEXEC, 0);
            if (own < 0)
                throw std::system_error(errno, std::generic_category());
            loops.push_back(
                std::make_unique<WebLoop>(*this, own, m_readTimeout, tls, m_https == Https::Only));
        }
    } catch (const std::system_error& e) {
        loops.clear();
        ::close(listening);
        throw failure(e.code().value());
    }
    {
        std::lock_guard lock(m_streamsMutex);
        m_streamsRefused = false;
    }
    m_boundPort = boundPortOf(listening);
    ::close(listening);
    m_tlsServing = tls;
    if (tls) {
        if (HistoryLog* log = m_history.load()) {
            try {
                log->historize(MsgFmt(QStringLiteral("HttpsOn"), {tls->fingerprint()}));
            } catch (const PixError&) {
                // The history file cannot be written: the line stays in memory.
            }
        }
    }
    m_loops = std::move(loops);
    for (std::size_t i = 0; i < m_loops.size(); ++i)
        m_loops[i]->start(int(i));
}

void Web::endStreams()
{
    std::vector<std::weak_ptr<WebStream>> streams;
    {
        std::lock_guard lock(m_streamsMutex);
        streams.swap(m_streams);
    }
    for (const auto& weak : streams) {
        if (const std::shared_ptr<WebStream> stream = weak.lock())
            stream->end();
    }
}

void Web::stop()
{
    if (!isActive())
        return;
    {
        // No frame reaches a loop from here on; the loops then close the streams' connections.
        std::vector<std::weak_ptr<WebStream>> streams;
        {
            std::lock_guard lock(m_streamsMutex);
            m_streamsRefused = true;
            streams.swap(m_streams);
        }
        for (const auto& weak : streams) {
            if (const std::shared_ptr<WebStream> stream = weak.lock())
                stream->detach();
        }
    }
    for (auto& loop : m_loops)
        loop->stop();
    // Each loop ends once its connections are gone.
    for (auto& loop : m_loops)
        loop->join();
    // A login still being checked posts its verdict to its loop: the loops stay until it has.
    m_login->waitIdle();
    m_loops.clear();
    m_boundPort = 0;
    m_tlsServing.reset();
    // Refusals not told yet are told now.
    if (m_refused.load() > 0)
        reportRefusals();
}

void Web::setHttps(Https mode, const QString& certificate, const QString& key, const QString& folder)
{
    if (mode == m_https && certificate == m_certificate && key == m_key && folder == m_certificateFolder)
        return;
    m_https = mode;
    m_certificate = certificate;
    m_key = key;
    m_certificateFolder = folder;
    m_tlsMade.reset();
    m_tlsFailureTold = false;
}

QString Web::httpsFingerprint() const
{
    return m_tlsServing ? m_tlsServing->fingerprint() : QString();
}

std::shared_ptr<const TlsContext> Web::httpsContext()
{
    if (m_https == Https::Off)
        return {};
    if (m_tlsMade)
        return m_tlsMade;
    try {
        if (m_certificate.isEmpty() && m_key.isEmpty()) {
            const SelfSignedCertificate::Files own = SelfSignedCertificate::ensure(m_certificateFolder);
            m_tlsMade = TlsContext::load(own.certificate, own.key);
        } else {
            m_tlsMade = TlsContext::load(m_certificate, m_key);
        }
        m_tlsFailureTold = false;
    } catch (const PixError& e) {
        // The wish stays in the settings and the server answers plain HTTP; each start tries
        // again, and the failure is told once until the settings change.
        if (!std::exchange(m_tlsFailureTold, true)) {
            if (HistoryLog* log = m_history.load()) {
                try {
                    log->historize(ErrorHistoryText(QStringLiteral(" HTTPS : "), e));
                } catch (const PixError&) {
                    // The history file cannot be written: the line stays in memory.
                }
            }
        }
    }
    return m_tlsMade;
}

// --- On the event loops ------------------------------------------------------------------------

void Web::httpsFailed(const QString& address, const QString& reason)
{
    const qint64 now = m_sinceStart.elapsed();
    qint64 last = m_lastHttpsFailure.load(std::memory_order_relaxed);
    if (last >= 0 && now - last < m_refusalInterval.load(std::memory_order_relaxed))
        return;
    if (!m_lastHttpsFailure.compare_exchange_strong(last, now))
        return; // another loop tells this interval's
    HistoryLog* log = m_history.load();
    if (!log)
        return;
    try {
        log->post(MsgFmt(QStringLiteral("HttpsFailed"), {address, reason}));
    } catch (const PixError&) {
        // As above.
    }
}

bool Web::admit()
{
    const int open = m_open.fetch_add(1);
    if (open < m_connectionLimit.load(std::memory_order_relaxed)) {
        if (open + 1 > m_mostOpen.load(std::memory_order_relaxed))
            m_mostOpen.store(open + 1, std::memory_order_relaxed);
        return true;
    }
    m_open.fetch_sub(1);
    return false;
}

void Web::refused(WebLoop& loop)
{
    // The first refusal after an entry starts the next interval.
    if (m_refused.fetch_add(1) == 0)
        loop.reportRefusalsIn(std::chrono::milliseconds(m_refusalInterval.load()));
}

void Web::ended()
{
    const int open = m_open.fetch_sub(1) - 1;
    // After a crowd (thousands of idle clients) has gone, the memory its connections took goes
    // back to the system: freed, the allocator would keep it.
    int most = m_mostOpen.load(std::memory_order_relaxed);
    if (most >= kTrimAfter && open < most / 4 && m_mostOpen.compare_exchange_strong(most, open))
        ::malloc_trim(0);
}

void Web::answer(const std::shared_ptr<WebConnection>& connection)
{
    const HttpRequestReader& request = connection->request();
    if (request.outcome() != HttpRequestReader::Outcome::Complete) {
        send(*connection, Metrics::Status::BadRequest, kBadRequest, {});
        return;
    }
    if (!m_login->required()) {
        serve(connection);
        return;
    }
    // The password is hashed on the login's pool; its verdict comes back to this loop, where the
    // connection may have closed meanwhile.
    const std::weak_ptr<WebConnection> weak = connection;
    boost::asio::io_context& io = connection->loop().io();
    const auto told = [this, weak, &io](WebLogin::Verdict verdict) {
        boost::asio::post(io, [this, weak, verdict] { loginChecked(weak, verdict); });
    };
    const auto verdict = m_login->check(connection->address(), request.field("Authorization"), told);
    if (verdict == WebLogin::Verdict::Allowed)
        serve(connection);
    else if (verdict != WebLogin::Verdict::Pending)
        refuse(*connection, verdict);
}

void Web::loginChecked(const std::weak_ptr<WebConnection>& weak, WebLogin::Verdict verdict)
{
    const std::shared_ptr<WebConnection> connection = weak.lock();
    if (!connection || !connection->isOpen())
        return; // the client went while its password was checked
    if (verdict == WebLogin::Verdict::Allowed)
        serve(connection);
    else
        refuse(*connection, verdict);
}

void Web::refuse(WebConnection& connection, WebLogin::Verdict verdict)
{
    if (verdict == WebLogin::Verdict::Locked)
        send(connection, Metrics::Status::TooMany, kTooMany, {});
    else
        send(connection, Metrics::Status::Unauthorized, kUnauthorized, {});
}

void Web::serve(const std::shared_ptr<WebConnection>& connection)
{
    const HttpRequestReader& request = connection->request();
    const std::string_view method = request.method();
    if ((method == "GET" || method == "HEAD") && WebVideo::isTarget(request.target())) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        recordRequest(*connection, now);
        const PublishSnapshot snapshot = m_snapshot ? m_snapshot() : PublishSnapshot();
        WebVideo::answer(connection, method == "HEAD", snapshot.timelapseFolder, httpDate(now),
                         serverValue(snapshot.displayVersion));
        return;
    }
    if ((method == "GET" || method == "HEAD") && m_streamFrames && isStreamTarget(request.target())) {
        const PublishSnapshot snapshot = m_snapshot ? m_snapshot() : PublishSnapshot();
        if (snapshot.streamFps > 0) {
            WebCommandStream(connection, method == "HEAD", snapshot);
            return;
        }
    }
    const bool read = method == "GET" || method == "HEAD";
    if (read && m_metrics && m_metricsServed.load(std::memory_order_relaxed) &&
        isTarget(request.target(), "/metrics"))
        WebCommandMetrics(*connection, method == "HEAD");
    else if (read && isTarget(request.target(), "/view"))
        WebCommandView(*connection, method == "HEAD");
    else if (method == "GET" || method == "POST")
        WebCommandGet(*connection, false);
    else if (method == "HEAD")
        WebCommandGet(*connection, true);
    else
        send(*connection, Metrics::Status::Ok, kEmptyOk, {}); // not recorded
}

void Web::send(WebConnection& connection, Metrics::Status status, QByteArray head, QByteArray body)
{
    if (m_metrics)
        m_metrics->answered(status, head.size() + body.size());
    connection.write(std::move(head), std::move(body));
}

void Web::WebCommandMetrics(WebConnection& connection, bool head)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int viewers = m_streamFrames ? m_streamFrames->viewers() : 0;
    QByteArray body = m_metrics->text(m_open.load(std::memory_order_relaxed), viewers);
    QByteArray block;
    block.reserve(256);
    block += "HTTP/1.1 200 OK\r\n";
    appendLine(block, "Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    appendLine(block, "Content-Length", QByteArray::number(body.size()));
    appendLine(block, "Date", httpDate(now));
    appendLine(block, "Cache-Control", "no-cache");
    appendLine(block, "Connection", "close");
    block += "\r\n";
    send(connection, Metrics::Status::Ok, std::move(block), head ? QByteArray() : std::move(body));
}

void Web::WebCommandView(WebConnection& connection, bool head)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool french =
        ViewerPage::prefersFrench(connection.request().field("Accept-Language"),
                                  LanguageCode().compare(QLatin1String("FR"), Qt::CaseInsensitive) == 0);
    QByteArray body = ViewerPage::html(french);
    QByteArray block;
    block.reserve(256);
    block += "HTTP/1.1 200 OK\r\n";
    appendLine(block, "Content-Type", "text/html; charset=utf-8");
    appendLine(block, "Content-Length", QByteArray::number(body.size()));
    appendLine(block, "Date", httpDate(now));
    appendLine(block, "Content-Language", french ? "fr" : "en");
    appendLine(block, "Vary", "Accept-Language");
    appendLine(block, "Cache-Control", "no-cache");
    appendLine(block, "Connection", "close");
    block += "\r\n";
    send(connection, Metrics::Status::Ok, std::move(block), head ? QByteArray() : std::move(body));
}

void Web::lockedOut(const QString& address)
{
    HistoryLog* log = m_history.load();
    if (!log)
        return;
    try {
        log->historize(MsgFmt(QStringLiteral("WebLockout"),
                              {address, QString::number(std::chrono::seconds(WebLogin::kLockout).count()),
                               QString::number(WebLogin::kFailures)}));
    } catch (const PixError&) {
        // The history file cannot be written: the line stays in memory.
    }
}

void Web::recordRequest(const WebConnection& connection, qint64 now, bool stream)
{
    // 1. The request icon.
    if (!m_iconPending.load(std::memory_order_relaxed) && !m_iconPending.exchange(true))
        requestDelivery();

    // 2. to 4. The history entry with the bare address, and the web status with the client's
    // name: both may wait for the name service or the disk, so they run beside the loop. A client
    // the anti-flood rule knows is only counted, here; when the status already names that client,
    // nothing is left to do beside the loop.
    const QString address = connection.address();
    HistoryLog* log = m_history.load();
    const bool counted = log && log->countRepeat(address);
    if (counted && refreshStatus(address, now))
        return;
    m_recorder->add(WebRecord{now, address, 0, counted, stream});
}

bool Web::refreshStatus(const QString& address, qint64 now)
{
    {
        std::lock_guard lock(m_stateMutex);
        if (m_status.address != address || now - m_status.lookedUp > kStatusNameKept)
            return false;
        if (now > m_status.when)
            m_status.when = now;
        m_statusPending = true;
    }
    requestDelivery();
    return true;
}

void Web::WebCommandStream(const std::shared_ptr<WebConnection>& connection, bool head,
                           const PublishSnapshot& snapshot)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One history entry for the whole stream, anti-flood included, as for a still.
    recordRequest(*connection, now, true);
    QByteArray header = StreamText::header(httpDate(now), serverValue(snapshot.displayVersion));
    if (head) {
        send(*connection, Metrics::Status::Ok, std::move(header), {});
        return;
    }
    if (m_metrics)
        m_metrics->answered(Metrics::Status::Ok, header.size());
    // Started under the lock, so that stop() either sees this stream or has refused it: the
    // encoder must have let go of every stream before the loops close their sockets.
    std::lock_guard lock(m_streamsMutex);
    if (m_streamsRefused) {
        connection->close();
        return;
    }
    std::erase_if(m_streams, [](const std::weak_ptr<WebStream>& s) { return s.expired(); });
    m_streams.push_back(WebStream::start(connection, *m_streamFrames, std::move(header), m_metrics));
}

void Web::WebCommandGet(WebConnection& connection, bool head)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    recordRequest(connection, now);

    // 5. The response fields, and 6. the picture, from one reading of the program's state.
    const PublishSnapshot snapshot = m_snapshot ? m_snapshot() : PublishSnapshot();
    const WebPicture::Choice picture = m_picture->choose(snapshot);
    QByteArray body = picture.bytes;
    if (picture.error) {
        // The file's name only: where it lies on this machine is nobody else's business.
        const QString name = picture.path.mid(picture.path.lastIndexOf(u'/') + 1);
        body = Win1252::encode(MsgFmt(QStringLiteral("ErrOpenFile"), {name, systemError(picture.error)}));
    }
    const QByteArray date = httpDate(now);
    QByteArray block;
    if (!picture.error && notModified(connection.request(), picture)) {
        // The client has this picture: the same lines without the picture's. Made again only when
        // one of them changes: clients that poll get the same answer all the second.
        struct NotModified
        {
            QByteArray date;
            int refresh = 0;
            QByteArray server;
            QByteArray tag;
            QByteArray block;
        };
        thread_local NotModified kept;
        const int refresh = std::max(1, snapshot.freq);
        const QByteArray server = serverValue(snapshot.displayVersion);
        if (kept.block.isEmpty() || kept.refresh != refresh || kept.date != date || kept.tag != picture.tag ||
            kept.server != server) {
            block.reserve(256);
            block += "HTTP/1.1 304 Not Modified\r\n";
            appendLine(block, "Date", date);
            appendLine(block, "Refresh", QByteArray::number(refresh));
            appendLine(block, "Expires", "0");
            appendLine(block, "Server", server);
            appendLine(block, "ETag", picture.tag);
            appendLine(block, "Cache-Control", "no-cache");
            appendLine(block, "Connection", "close");
            block += "\r\n";
            kept = NotModified{date, refresh, server, picture.tag, block};
        }
        send(connection, Metrics::Status::NotModified, kept.block, {});
        return;
    }
    block.reserve(384);
    block += picture.error ? "HTTP/1.1 500 Internal Server Error\r\n" : "HTTP/1.1 200 OK\r\n";
    appendLine(block, "Content-Type", picture.type);
    appendLine(block, "Content-Length", QByteArray::number(body.size()));
    appendLine(block, "Date", date);
    // Browsers must not be told to reload more than once a second.
    appendLine(block, "Refresh", QByteArray::number(std::max(1, snapshot.freq)));
    appendLine(block, "Expires", "0");
    appendLine(block, "Server", serverValue(snapshot.displayVersion));
    appendLine(block, "Last-Modified", date);
    if (!picture.error) {
        appendLine(block, "ETag", picture.tag);
        appendLine(block, "Cache-Control", "no-cache");
    }
    appendLine(block, "Connection", "close");
    block += "\r\n";

    // 7. and 8. Sent, then closed.
    send(connection, picture.error ? Metrics::Status::ServerError : Metrics::Status::Ok, std::move(block),
         head ? QByteArray() : std::move(body));
}

// --- On the recorders --------------------------------------------------------------------------

void Web::record(const WebRecord& record)
{
    HistoryLog* log = m_history.load();
    if (record.refused > 0) {
        if (!log)
            return;
        try {
            log->historize(MsgFmt(QStringLiteral("WebRefused"), {QString::number(m_connectionLimit.load()),
                                                                 QString::number(record.refused)}));
        } catch (const PixError&) {
            // The history file cannot be written: the line stays in memory, nothing more to do.
        }
        return;
    }
    try {
        if (log && !record.counted)
            log->post(Msg(record.stream ? QStringLiteral("DemandeFlux") : QStringLiteral("DemandeImg")),
                      record.address);
    } catch (const PixError&) {
        // As above; the status is still updated.
    }
    HostLookup lookup;
    {
        std::lock_guard lock(m_lookupMutex);
        lookup = m_hostLookup;
    }
    const QString host = lookup ? lookup(record.address) : IpToHostName(record.address);
    {
        std::lock_guard lock(m_stateMutex);
        // Recorders finish out of order: the newest request wins.
        if (record.when < m_status.when)
            return;
        m_status = Status{record.when, record.address, host, record.when};
        m_statusPending = true;
    }
    requestDelivery();
}

void Web::reportRefusals()
{
    const int count = m_refused.exchange(0);
    if (count <= 0)
        return;
    if (m_recorder)
        m_recorder->add(WebRecord{QDateTime::currentMSecsSinceEpoch(), QString(), count});
}

// --- Window state ------------------------------------------------------------------------------

void Web::requestDelivery()
{
    if (!m_statePosted.exchange(true))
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
    // Cleared first: whatever comes after this asks for another delivery.
    m_statePosted = false;
    const bool icon = m_iconPending.exchange(false);
    bool hasStatus = false;
    Status status;
    {
        std::lock_guard lock(m_stateMutex);
        hasStatus = std::exchange(m_statusPending, false);
        status = m_status;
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
