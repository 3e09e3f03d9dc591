// The web answer as users get it: the real executable, started headless as users run it
// (QT_QPA_PLATFORM=offscreen, a program folder of its own through PIXAMOOR_HOME, the test-pattern
// camera, the web server on a free port), loaded by wrk beside nginx serving the very picture the
// program serves, in one run. Each request on its own connection ("Connection: close"), plain
// HTTP, at the default 640x480 capture and at 1280x720 (the test pattern's size in the settings'
// [Camera] section), at 50 and 200 clients, in each mode of the table kModes: anti-flood on
// (nginx without access log) and the defaults, every request a history entry (nginx writing its
// access log). It prints one table: mode, size, clients, both rates, the ratio, both p99s and the
// goal beside it. Further rows at 50 clients: HTTPS with keep-alive and with a new connection per
// request (nginx given the certificate the program made), 304 answers (each server sent its own
// ETag back; Freq=3600 so the program's picture and tag hold), a login (against the program's own
// rate without one, in the same run) and 10,000 idle TLS connections (a helper process finishes
// the handshakes and sends nothing: the program's RSS/PSS growth and a normal client's p99 with
// them over without, and that growth per connection still open when it is measured: the program
// closes a connection that sends nothing for 30 s, which a slow machine reaches before the last
// handshake). BENCH_WEB_IDLE_TLS=1000 changes their number; BENCH_WEB_MODES="304,idle tls" runs
// only the rows named.
//
// Sharing the two cores: wrk runs one thread pinned to the last core (taskset), both servers run
// unpinned with one worker per core (nginx worker_processes, the program's event loops), so each
// server has the same room: a core of its own and a share of wrk's. BENCH_WEB_PIN=0 unpins wrk.
// Rounds are interleaved (nginx, then the program, BENCH_WEB_ROUNDS times, 3 by default, each
// BENCH_WEB_SECONDS long, 5 by default): a machine shared with others drifts, and each server gets
// its share of every quiet or busy moment. Rates are averaged, p99s are the rounds' medians.
// BENCH_WEB_CLIENTS="50,200" and BENCH_WEB_SIZES="640x480,1280x720" change the levels.
//
// Then, unless BENCH_WEB_IN_PROCESS=0, the second table: a Web object linked into this program
// (58 KB picture), under load beside nginx, in one run, as ratios to nginx: requests per second and
// p99 latency at 50 and 200 concurrent clients, each request on its own connection ("Connection:
// close"), on a picture of about 58 KB served from memory as the capture cycle hands it over, with
// anti-flood on and with the defaults (every request a history entry); wrk's socket errors. Then
// the hold: 10,000 idle connections (another process opens them and sends nothing) and one
// slow-loris client (a header byte a second): the p99 of a normal client (10 connections at once)
// beside its p99 without them, the program's private dirty memory before, with them and after the
// 30 s deadline has closed them, and when the slow client was dropped.
// nginx serves the same file with the same two extra header lines. Only 127.0.0.1 is loaded; each
// rate run lasts BENCH_WEB_SECONDS (5 by default), in BENCH_WEB_ROUNDS (3) interleaved rounds;
// BENCH_WEB_CLIENTS="50,200" and BENCH_WEB_IDLE=10000 (0 skips the hold) change the levels.
// Needs wrk and nginx (scripts/install-deps --bench); without them it says so and does nothing.
#include "ChildProcess.h"
#include "FreePort.h"
#include "LoopbackSocket.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "model/PublishSnapshot.h"
#include "net/Web.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
struct Result
{
    double rate = 0;
    double p50 = 0; // ms
    double p99 = 0; // ms
    QString errors;
};

bool answers(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A photograph-like picture of about 60 KB: gradients, shapes and a little noise.
QByteArray picture()
{
    QImage image(800, 600, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(1, QColor(230, 200, 150));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(42);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 120, 180));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(int(random.bounded(640)), int(random.bounded(480))),
                            10 + int(random.bounded(40)), 10 + int(random.bounded(30)));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            line[x] = uchar(qBound(0, int(line[x]) + int(random.bounded(9)) - 4, 255));
    }
    // The quality that comes closest to 60 KB.
    QByteArray best;
    for (int quality = 100; quality >= 10; --quality) {
        const QByteArray encoded = JpegCodec::encode(image, quality);
        if (best.isEmpty() || qAbs(encoded.size() - 60 * 1024) < qAbs(best.size() - 60 * 1024))
            best = encoded;
    }
    return best;
}

double milliseconds(const QString& number, const QString& unit)
{
    const double value = number.toDouble();
    if (unit == QLatin1String("us"))
        return value / 1000;
    if (unit == QLatin1String("s"))
        return value * 1000;
    if (unit == QLatin1String("m"))
        return value * 60000;
    return value;
}

// Runs wrk to its end and reads its rate, latencies and errors.
Result runWrk(const QString& program, const QStringList& arguments, int seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished((seconds + 30) * 1000)) {
        process.kill();
        process.waitForFinished();
        result.errors = QStringLiteral("wrk did not finish");
        return result;
    }
    const QString out = QString::fromLocal8Bit(process.readAll());
    const auto rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    const auto p50 = QRegularExpression(QStringLiteral("\\s50%\\s+([0-9.]+)(us|ms|s|m)")).match(out);
    const auto p99 = QRegularExpression(QStringLiteral("\\s99%\\s+([0-9.]+)(us|ms|s|m)")).match(out);
    result.rate = rate.captured(1).toDouble();
    result.p50 = milliseconds(p50.captured(1), p50.captured(2));
    result.p99 = milliseconds(p99.captured(1), p99.captured(2));
    const auto socketErrors = QRegularExpression(QStringLiteral("Socket errors: ([^\\n]+)")).match(out);
    const auto non2xx = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)")).match(out);
    if (socketErrors.hasMatch())
        result.errors += socketErrors.captured(1);
    if (non2xx.hasMatch())
        result.errors += QStringLiteral(" non-2xx %1").arg(non2xx.captured(1));
    if (!rate.hasMatch())
        result.errors = out.trimmed().left(200);
    return result;
}

Result load(const QString& wrk, int port, int clients, int seconds)
{
    return runWrk(wrk,
                  {QStringLiteral("-t%1").arg(qMin(clients, 2)), QStringLiteral("-c%1").arg(clients),
                   QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                   QStringLiteral("--timeout"), QStringLiteral("10s"), QStringLiteral("-H"),
                   QStringLiteral("Connection: close"), QStringLiteral("http://127.0.0.1:%1/").arg(port)},
                  seconds);
}

QString nginxConfig(const QString& dir, int port)
{
    QString user;
    if (::geteuid() == 0)
        user = QStringLiteral("user root;\n"); // the workers must read the private folder
    return user + QStringLiteral(R"(worker_processes auto;
daemon off;
pid %1/nginx.pid;
error_log %1/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    open_file_cache off;
    keepalive_timeout 0;
    client_body_temp_path %1/nginx-body;
    proxy_temp_path %1/nginx-proxy;
    fastcgi_temp_path %1/nginx-fastcgi;
    uwsgi_temp_path %1/nginx-uwsgi;
    scgi_temp_path %1/nginx-scgi;
    types { image/jpeg jpg; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2;
        root %1/Capture;
        location / {
            try_files /Capture1.jpg =404;
            add_header Refresh 10;
            add_header Expires 0;
        }
    }
}
)")
                      .arg(dir)
                      .arg(port);
}

void raiseDescriptorLimit()
{
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The idle clients, in a process of their own: opens count connections, says "held", then waits
// until the server has closed every one and says after how long.
int holdIdle(int count, int port)
{
    raiseDescriptorLimit();
    std::vector<int> open;
    open.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const int fd = connectLoopback(port);
        if (fd < 0) {
            std::printf("failed after %d: %s\n", i, std::strerror(errno));
            std::fflush(stdout);
            break;
        }
        open.push_back(fd);
    }
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : open) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::printf("held %zu\n", open.size());
    std::fflush(stdout);
    QElapsedTimer since;
    since.start();
    std::size_t left = open.size();
    epoll_event events[256];
    while (left > 0 && since.elapsed() < 120000) {
        const int ready = ::epoll_wait(epoll, events, 256, 1000);
        for (int i = 0; i < ready; ++i) {
            char byte;
            const ssize_t got = ::recv(events[i].data.fd, &byte, 1, MSG_DONTWAIT);
            if (got > 0)
                continue; // the server said something: not expected, keep waiting for the close
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, events[i].data.fd, nullptr);
            ::close(events[i].data.fd);
            --left;
        }
    }
    std::printf("closed %zu of %zu after %lld ms\n", open.size() - left, open.size(),
                static_cast<long long>(since.elapsed()));
    std::fflush(stdout);
    return 0;
}

// The idle TLS clients, in a process of their own: opens count connections and finishes each
// handshake, many at once (non-blocking), sends nothing, says "held", then waits to be ended.
int holdIdleTls(int count, int port)
{
    raiseDescriptorLimit();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    struct Pending
    {
        int fd;
        SSL* ssl;
    };
    std::vector<Pending> pending;
    std::vector<Pending> done;
    int failed = 0;
    int started = 0;
    QElapsedTimer since;
    since.start();
    while ((started < count || !pending.empty()) && since.elapsed() < 120000) {
        while (started < count && pending.size() < 64) {
            ++started;
            const int fd = connectLoopback(port);
            if (fd < 0) {
                ++failed;
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            pending.push_back({fd, ssl});
        }
        std::vector<pollfd> waits;
        for (auto it = pending.begin(); it != pending.end();) {
            const int r = SSL_connect(it->ssl);
            const int why = r == 1 ? 0 : SSL_get_error(it->ssl, r);
            if (r == 1 || (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE)) {
                if (r == 1) {
                    done.push_back(*it);
                } else {
                    ++failed;
                    SSL_free(it->ssl);
                    ::close(it->fd);
                }
                it = pending.erase(it);
                continue;
            }
            waits.push_back({it->fd, short(why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0});
            ++it;
        }
        if (!waits.empty())
            ::poll(waits.data(), nfds_t(waits.size()), 1000);
    }
    std::printf("held %zu (%d failed) in %lld ms\n", done.size(), failed,
                static_cast<long long>(since.elapsed()));
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the bench ends this process
}

// The descriptors a process has open (its sockets among them); -1 when unreadable.
int openDescriptors(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return fds.exists() ? int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size())
                        : -1;
}

// A process's resident and proportional set sizes, in MB; -1 when unreadable.
std::pair<double, double> residentMb(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QString text = QString::fromLatin1(file.readAll());
    const auto rss = QRegularExpression(QStringLiteral("\\nRss:\\s+(\\d+) kB")).match(text);
    const auto pss = QRegularExpression(QStringLiteral("\\nPss:\\s+(\\d+) kB")).match(text);
    return {rss.captured(1).toDouble() / 1024, pss.captured(1).toDouble() / 1024};
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

Result combined(const QList<Result>& runs)
{
    Result out;
    QList<double> p50;
    QList<double> p99;
    for (const Result& r : runs) {
        out.rate += r.rate / double(runs.size());
        p50 << r.p50;
        p99 << r.p99;
        if (!r.errors.isEmpty())
            out.errors += (out.errors.isEmpty() ? QString() : QStringLiteral("; ")) + r.errors;
    }
    out.p50 = median(p50);
    out.p99 = median(p99);
    return out;
}

// Private dirty pages of this process, in MB.
double privateDirtyMb()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("Private_Dirty:\\s+(\\d+) kB"))
                           .match(QString::fromLatin1(file.readAll()));
    return match.captured(1).toDouble() / 1024;
}

QString waitForLine(QProcess& process, const QString& start, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.startsWith(start) || line.startsWith(QLatin1String("failed")))
                return line;
        }
        process.waitForReadyRead(500);
        if (process.state() == QProcess::NotRunning && !process.canReadLine())
            break;
    }
    return {};
}
// --- The executable beside nginx ----------------------------------------------------------------

// One way of loading both servers, one row each: what wrk adds to its threads, connections and
// duration (headers, a script), the scheme, the lines the program's settings get in sections Setup
// and Web, the directives of nginx's server block (%1: the bench's folder, %2: the program's folder,
// where it made its certificate), and the goal of our rate over nginx's at 50 and at 200 clients.
// A row may run at some client levels only, hold a p99 goal too, send each server its own ETag
// back (If-None-Match: the 304 answers), be measured against the program itself without its Web
// lines (the login) or hold idle TLS connections while a normal client loads it.
struct Mode
{
    QString name;
    QStringList wrk;
    QString scheme;
    QByteArray setup;
    QByteArray web;
    QString nginx;
    double goal50 = 0;
    double goal200 = 0;
    QList<int> levels = {}; // empty: every level
    double p99Goal = 0;     // our p99 over nginx's at most this; 0: none
    bool etag = false;
    bool againstOwn = false;
    int idleTls = 0;
};

// The certificate the program made in its folder, for nginx too.
const QString kNginxTls =
    QStringLiteral("ssl_certificate %2/https-cert.pem; ssl_certificate_key %2/https-key.pem; "
                   "ssl_protocols TLSv1.2 TLSv1.3; ssl_session_cache shared:SSL:10m; ");
const QStringList kClose{QStringLiteral("-H"), QStringLiteral("Connection: close")};

const QList<Mode>& modes()
{
    static const QList<Mode> table{
        {QStringLiteral("anti-flood on"), kClose, QStringLiteral("http"), "AntiFlood=1\r\n", "",
         QStringLiteral("access_log off;"), 1.0, 0.95},
        {QStringLiteral("defaults"), kClose, QStringLiteral("http"), "", "",
         QStringLiteral("access_log %1/nginx-access.log;"), 0.9, 0.9},
        // Keep-alive as the program does it over TLS: 100 requests, 5 s idle.
        {QStringLiteral("https kept"),
         {},
         QStringLiteral("https"),
         "AntiFlood=1\r\n",
         "Https=1\r\n",
         kNginxTls + QStringLiteral("access_log off; keepalive_requests 100; keepalive_timeout 5s;"),
         1.0,
         0,
         {50},
         1.2},
        {QStringLiteral("https close"),
         kClose,
         QStringLiteral("https"),
         "AntiFlood=1\r\n",
         "Https=1\r\n",
         kNginxTls + QStringLiteral("access_log off;"),
         0.9,
         0,
         {50}},
        // A picture a hour: the tag the clients send back holds through the run.
        {QStringLiteral("304"),
         kClose,
         QStringLiteral("http"),
         "AntiFlood=1\r\nFreq=3600\r\n",
         "",
         QStringLiteral("access_log off;"),
         1.0,
         0,
         {50},
         0,
         true},
        {QStringLiteral("login vs none"),
         kClose + QStringList{QStringLiteral("-H"),
                              QStringLiteral("Authorization: Basic %1")
                                  .arg(QLatin1String(QByteArray("bench:secret").toBase64()))},
         QStringLiteral("http"),
         "AntiFlood=1\r\n",
         "Users=bench:%HASH%\r\n",
         QString(),
         0.9,
         0,
         {50},
         0,
         false,
         true},
        {QStringLiteral("idle tls"),
         {},
         QStringLiteral("https"),
         "AntiFlood=1\r\n",
         "Https=1\r\nMaxConnections=20000\r\n",
         kNginxTls + QStringLiteral("access_log off;"),
         0,
         0,
         {50},
         0,
         false,
         false,
         10000},
    };
    return table;
}

// nginx for one mode, on its own port, serving www/picture.jpg; home: the program's folder.
QString nginxModeConfig(const QString& dir, const QString& home, int port, const Mode& mode)
{
    const QString server =
        QStringLiteral(R"(
    server {
        listen 127.0.0.1:%1%2;
        root %3/www;
        %4
        location / {
            try_files /picture.jpg =404;
            add_header Refresh 10;
            add_header Expires 0;
        }
    })")
            .arg(port)
            .arg(mode.scheme == QLatin1String("https") ? QStringLiteral(" ssl") : QString())
            .arg(dir,
                 QString(mode.nginx).replace(QStringLiteral("%1"), dir).replace(QStringLiteral("%2"), home));
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
    return user + QStringLiteral(R"(worker_processes %1;
daemon off;
pid %2/nginx.pid;
error_log %2/nginx-error.log;
events { worker_connections 4096; }
http {
    sendfile on;
    open_file_cache off;
    client_body_temp_path %2/nginx-body;
    proxy_temp_path %2/nginx-proxy;
    fastcgi_temp_path %2/nginx-fastcgi;
    uwsgi_temp_path %2/nginx-uwsgi;
    scgi_temp_path %2/nginx-scgi;
    types { image/jpeg jpg; }
    default_type application/octet-stream;%3
}
)")
                      .arg(std::max(1u, std::thread::hardware_concurrency()))
                      .arg(dir, server);
}

struct Answer
{
    int status = 0; // 0: nothing came
    QByteArray head;
    QByteArray body;
};

// A GET of "/" on its own connection, with the extra header lines given.
Answer fetch(int port, const QByteArray& lines = {})
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    const QByteArray request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + lines + "\r\n");
    ::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    const QByteArray answer = readToEnd(fd, 5000);
    ::close(fd);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 ") || end < 0)
        return {};
    return {answer.mid(9, 3).toInt(), answer.left(end + 2), answer.mid(end + 4)};
}

// The value of a header line of an answer's head, or empty.
QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// The program as users start it, headless, with a program folder of its own.
class Program
{
public:
    Program(const QString& home, const QString& runtime, const QByteArray& settings)
    {
        QDir().mkpath(home);
        QFile ini(home + QStringLiteral("/pixamoor.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(settings);
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PIXAMOOR_HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PIXAMOOR_LOOPBACK_ONLY"), QStringLiteral("1"));
        env.remove(QStringLiteral("PIXAMOOR_TEST_PATTERN_SIZE")); // the settings choose the size
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral(PIXAMOOR_EXECUTABLE), {});
        m_process.waitForStarted(20000);
    }
    ~Program()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // SIGTERM: the program saves and ends the normal way
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Its picture, once the web server answers with one; empty when none came in time.
    QByteArray waitForPicture(int port, const QByteArray& lines = {})
    {
        QElapsedTimer since;
        since.start();
        while (since.elapsed() < 60000 && m_process.state() == QProcess::Running) {
            const Answer answer = fetch(port, lines);
            if (answer.status == 200 && answer.body.startsWith("\xFF\xD8"))
                return answer.body;
            m_process.waitForFinished(100);
        }
        return {};
    }

private:
    QProcess m_process;
};

void stopServer(QProcess& server)
{
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
}

bool writeAtomically(const QString& path, const QByteArray& bytes)
{
    QFile file(path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
}

int executableTable(const QString& wrk, const QString& nginx, int seconds, int rounds,
                    const QList<int>& levels)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    QString runner = wrk;
    QStringList pin;
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (qEnvironmentVariable("BENCH_WEB_PIN") != QLatin1String("0") && !taskset.isEmpty() && cores > 1) {
        runner = taskset;
        pin = {QStringLiteral("-c"), QString::number(cores - 1), wrk};
    }
    QList<QSize> sizes{{640, 480}, {1280, 720}};
    if (qEnvironmentVariableIsSet("BENCH_WEB_SIZES")) {
        sizes.clear();
        for (const QString& text : qEnvironmentVariable("BENCH_WEB_SIZES").split(u','))
            sizes << QSize(text.section(u'x', 0, 0).toInt(), text.section(u'x', 1, 1).toInt());
    }

    QTemporaryDir dir;
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    if (!dir.isValid() || !QDir().mkpath(dir.filePath(QStringLiteral("www"))) || !QDir().mkpath(runtime))
        return 1;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString served = dir.filePath(QStringLiteral("www/picture.jpg"));

    QStringList only;
    if (qEnvironmentVariableIsSet("BENCH_WEB_MODES"))
        only = qEnvironmentVariable("BENCH_WEB_MODES").split(u',');

    std::printf(
        "bench_web: the program (%s) beside nginx, %d rounds of %d s per server, 127.0.0.1, %d cores, "
        "wrk -t1 %s, load average %s\n",
        PIXAMOOR_EXECUTABLE, rounds, seconds, cores,
        pin.isEmpty() ? "unpinned" : qPrintable(QStringLiteral("on core %1").arg(cores - 1)),
        qPrintable(loadAverage()));
    std::printf("%-14s %-9s %6s %7s | %9s %9s %6s | %8s %8s | %-22s\n", "mode", "size", "JPEG", "clients",
                "ours/s", "nginx/s", "ratio", "p99 ours", "p99 ngx", "goal");
    QStringList errors;
    QStringList notes;
    int home = 0;
    const auto wrkRun = [&](const Mode& mode, int clients, int onPort, const QStringList& extra) {
        return runWrk(runner,
                      pin + mode.wrk + extra +
                          QStringList{QStringLiteral("-t1"), QStringLiteral("-c%1").arg(clients),
                                      QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                                      QStringLiteral("--timeout"), QStringLiteral("10s"),
                                      QStringLiteral("%1://127.0.0.1:%2/").arg(mode.scheme).arg(onPort)},
                      seconds);
    };
    const auto settingsOf = [](const Mode& mode, const QByteArray& web, int port, const QSize& size) {
        return "[Setup]\r\nAutoCheck=0\r\n" + mode.setup +
               "[Web]\r\nActif=1\r\nPort=" + QByteArray::number(port) + "\r\n" + web +
               "[Camera]\r\nMire de test Pixamoor=" + QByteArray::number(size.width()) + 'x' +
               QByteArray::number(size.height()) + "\r\n";
    };
    for (const QSize& size : sizes) {
        for (const Mode& mode : modes()) {
            if (!only.isEmpty() && !only.contains(mode.name))
                continue;
            const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QByteArray web = mode.web;
            if (web.contains("%HASH%")) {
                // A yescrypt hash, as mkpasswd -m yescrypt makes it.
                const char* salt = ::crypt_gensalt("$y$", 0, nullptr, 0);
                const char* hash = salt ? ::crypt("secret", salt) : nullptr;
                if (!hash || *hash == '*') {
                    std::printf("bench_web: no yescrypt hash here; %s skipped\n", qPrintable(mode.name));
                    continue;
                }
                web.replace("%HASH%", hash);
            }
            const int port = freePort();
            const QString folder = dir.filePath(QStringLiteral("home%1").arg(++home));
            Program program(folder, runtime, settingsOf(mode, web, port, size));
            // The row's own header lines (its login) for the first picture too.
            QByteArray lines;
            for (qsizetype i = 0; i + 1 < mode.wrk.size(); ++i)
                if (mode.wrk.at(i) == QLatin1String("-H") &&
                    mode.wrk.at(i + 1).startsWith(QLatin1String("Authorization:")))
                    lines += mode.wrk.at(i + 1).toLatin1() + "\r\n";
            const QByteArray picture = program.waitForPicture(port, lines);
            if (picture.isEmpty() || !writeAtomically(served, picture)) {
                std::printf("bench_web: the program served no picture at %s, %s\n", qPrintable(sizeText),
                            qPrintable(mode.name));
                return 1;
            }
            // The other side: the program itself without the row's Web lines, or nginx, started
            // now, once the program has made its certificate.
            std::unique_ptr<Program> plain;
            QProcess server;
            int otherPort = freePort();
            if (mode.againstOwn) {
                plain = std::make_unique<Program>(dir.filePath(QStringLiteral("home%1").arg(++home)), runtime,
                                                  settingsOf(mode, {}, otherPort, size));
                if (plain->waitForPicture(otherPort).isEmpty()) {
                    std::printf("bench_web: the program without login served no picture\n");
                    return 1;
                }
            } else {
                QFile config(dir.filePath(QStringLiteral("nginx.conf")));
                if (!config.open(QIODevice::WriteOnly) ||
                    config.write(nginxModeConfig(dir.path(), folder, otherPort, mode).toUtf8()) < 0)
                    return 1;
                config.close();
                server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                endWithTheTest(server);
                server.start(nginx,
                             {QStringLiteral("-p"), dir.path(), QStringLiteral("-c"), config.fileName(),
                              QStringLiteral("-e"), dir.filePath(QStringLiteral("nginx-error.log"))});
                for (int i = 0; i < 100 && !answers(otherPort); ++i)
                    QThread::msleep(50);
                if (!answers(otherPort)) {
                    std::printf("bench_web: nginx did not start for %s\n", qPrintable(mode.name));
                    return 1;
                }
            }
            // Each server gets its own tag back; both must then answer 304.
            QStringList ourExtra;
            QStringList theirExtra;
            if (mode.etag) {
                const QByteArray ourTag = headerValue(fetch(port).head, "ETag");
                const QByteArray theirTag = headerValue(fetch(otherPort).head, "ETag");
                const int ourStatus = fetch(port, "If-None-Match: " + ourTag + "\r\n").status;
                const int theirStatus = fetch(otherPort, "If-None-Match: " + theirTag + "\r\n").status;
                notes << QStringLiteral("%1 %2: ETag ours %3 -> %4, nginx %5 -> %6 (Freq=3600 holds the tag)")
                             .arg(mode.name, sizeText, QString::fromLatin1(ourTag))
                             .arg(ourStatus)
                             .arg(QString::fromLatin1(theirTag))
                             .arg(theirStatus);
                ourExtra = {QStringLiteral("-H"),
                            QStringLiteral("If-None-Match: %1").arg(QLatin1String(ourTag))};
                theirExtra = {QStringLiteral("-H"),
                              QStringLiteral("If-None-Match: %1").arg(QLatin1String(theirTag))};
            }
            for (const int clients : levels) {
                if (!mode.levels.isEmpty() && !mode.levels.contains(clients))
                    continue;
                if (mode.idleTls > 0) {
                    const int idle = qEnvironmentVariableIsSet("BENCH_WEB_IDLE_TLS")
                                         ? qEnvironmentVariableIntValue("BENCH_WEB_IDLE_TLS")
                                         : mode.idleTls;
                    // A normal client without the idle connections, then with them.
                    const auto normal = [&] {
                        QList<Result> runs;
                        for (int round = 0; round < rounds; ++round)
                            runs << wrkRun(mode, clients, port, {});
                        return combined(runs);
                    };
                    const Result without = normal();
                    const auto before = residentMb(program.pid());
                    const int descriptorsBefore = openDescriptors(program.pid());
                    QProcess hold;
                    hold.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                    endWithTheTest(hold);
                    hold.start(QCoreApplication::applicationFilePath(),
                               {QStringLiteral("--hold-tls"), QString::number(idle), QString::number(port)});
                    const QString held = waitForLine(hold, QStringLiteral("held"), 150000);
                    const auto holding = residentMb(program.pid());
                    // Those the program still holds: the first may have reached its deadline.
                    const int open = openDescriptors(program.pid()) - descriptorsBefore;
                    const Result with = normal();
                    const auto holdingAfter = residentMb(program.pid());
                    hold.kill();
                    hold.waitForFinished();
                    const double growth =
                        std::max(std::max(holding.first, holdingAfter.first) - before.first,
                                 std::max(holding.second, holdingAfter.second) - before.second);
                    // Per connection from the first reading alone: the second comes after the load,
                    // when more of them may have gone.
                    const double perConnection =
                        open > 0 ? std::max(holding.first - before.first, holding.second - before.second) *
                                       1024 / open
                                 : 0;
                    const double ratio = without.p99 > 0 ? with.p99 / without.p99 : 0;
                    std::printf("%-14s %-9s %5lldK %7d | %9.0f %9.0f %6s | %8.2f %8.2f | p99 with/without "
                                "%.2f <= 1.50 %s; growth %.1f MB, %.1f KB per open connection <= 8 %s\n",
                                qPrintable(mode.name), qPrintable(sizeText),
                                static_cast<long long>(picture.size() / 1024), clients, with.rate,
                                without.rate, "", with.p99, without.p99, ratio,
                                ratio > 0 && ratio <= 1.5 ? "met" : "NOT MET", growth, perConnection,
                                perConnection > 0 && perConnection <= 8 ? "met" : "NOT MET");
                    notes << QStringLiteral(
                                 "%1 %2: idle client %3; %4 of them open in the program when measured; "
                                 "program RSS/PSS %5/%6 MB before, %7/%8 MB held, %9/%10 MB after the load "
                                 "(columns: with, without)")
                                 .arg(mode.name, sizeText,
                                      held.isEmpty() ? QStringLiteral("said nothing") : held)
                                 .arg(open)
                                 .arg(before.first, 0, 'f', 1)
                                 .arg(before.second, 0, 'f', 1)
                                 .arg(holding.first, 0, 'f', 1)
                                 .arg(holding.second, 0, 'f', 1)
                                 .arg(holdingAfter.first, 0, 'f', 1)
                                 .arg(holdingAfter.second, 0, 'f', 1);
                    for (const Result* r : {&without, &with})
                        if (!r->errors.isEmpty())
                            errors << QStringLiteral("%1 %2 %3 clients, %4: %5")
                                          .arg(mode.name, sizeText)
                                          .arg(clients)
                                          .arg(QLatin1String(r == &with ? "with" : "without"), r->errors);
                    std::fflush(stdout);
                    continue;
                }
                QList<Result> ours;
                QList<Result> theirs;
                for (int round = 0; round < rounds; ++round) {
                    theirs << wrkRun(mode, clients, otherPort, theirExtra);
                    ours << wrkRun(mode, clients, port, ourExtra);
                }
                const Result us = combined(ours);
                const Result them = combined(theirs);
                const double ratio = them.rate > 0 ? us.rate / them.rate : 0;
                const double goal = clients <= 50 ? mode.goal50 : mode.goal200;
                const bool p99Met = mode.p99Goal <= 0 || (them.p99 > 0 && us.p99 <= mode.p99Goal * them.p99);
                std::printf("%-14s %-9s %5lldK %7d | %9.0f %9.0f %6.3f | %8.2f %8.2f | >= %.2f %s",
                            qPrintable(mode.name), qPrintable(sizeText),
                            static_cast<long long>(picture.size() / 1024), clients, us.rate, them.rate, ratio,
                            us.p99, them.p99, goal, ratio >= goal ? "met" : "NOT MET");
                if (mode.p99Goal > 0)
                    std::printf("; p99 %.2f <= %.2f %s", them.p99 > 0 ? us.p99 / them.p99 : 0, mode.p99Goal,
                                p99Met ? "met" : "NOT MET");
                std::printf("\n");
                std::fflush(stdout);
                const QString other =
                    mode.againstOwn ? QStringLiteral("without login") : QStringLiteral("nginx");
                if (!us.errors.isEmpty())
                    errors << QStringLiteral("%1 %2 %3 clients, ours: %4")
                                  .arg(mode.name, sizeText)
                                  .arg(clients)
                                  .arg(us.errors);
                if (!them.errors.isEmpty())
                    errors << QStringLiteral("%1 %2 %3 clients, %4: %5")
                                  .arg(mode.name, sizeText)
                                  .arg(clients)
                                  .arg(other, them.errors);
            }
            if (server.state() != QProcess::NotRunning)
                stopServer(server);
        }
    }
    for (const QString& n : notes)
        std::printf("  %s\n", qPrintable(n));
    for (const QString& e : errors)
        std::printf("  errors: %s\n", qPrintable(e));
    if (errors.isEmpty())
        std::printf("  no socket errors, every answer 2xx or 3xx\n");
    return 0;
}

} // namespace

// The second table: a Web object linked into this program beside nginx, and the hold.
int inProcessTable(const QString& wrk, const QString& nginx, int seconds, int rounds,
                   const QList<int>& levels)
{
    const int idleCount =
        qEnvironmentVariableIsSet("BENCH_WEB_IDLE") ? qEnvironmentVariableIntValue("BENCH_WEB_IDLE") : 10000;

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Capture")))
        return 1;
    const QByteArray jpeg = picture();
    QFile file(dir.filePath(QStringLiteral("Capture/Capture1.jpg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
        return 1;
    file.close();
    qputenv("PIXAMOOR_HOME", dir.path().toLocal8Bit());
    LoadLanguageTable(QStringLiteral("FR"));

    HistoryLog history;
    history.setFilePath(dir.filePath(QStringLiteral("pixamoor.log")));
    PublishSnapshot snapshot;
    snapshot.live = true;
    snapshot.captureSlot = 1;
    snapshot.freq = 10;
    snapshot.pathCapture = dir.filePath(QStringLiteral("Capture/"));
    snapshot.displayVersion = QStringLiteral("1.0.0.1 du 05/03/2024");
    // As the capture cycle hands it over: the file's bytes, in memory.
    snapshot.picture = jpeg;
    snapshot.pictureFile = file.fileName();
    Web web([snapshot] { return snapshot; });
    web.setDefaultPort(freePort());
    // The idle connections and the measuring clients together.
    web.setConnectionLimit(idleCount + 1000);
    web.setHistoryLog(&history); // each request is recorded, as in the program
    web.start();

    const int nginxPort = freePort();
    QFile config(dir.filePath(QStringLiteral("nginx.conf")));
    if (!config.open(QIODevice::WriteOnly) || config.write(nginxConfig(dir.path(), nginxPort).toUtf8()) < 0)
        return 1;
    config.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(nginx, {QStringLiteral("-p"), dir.path(), QStringLiteral("-c"), config.fileName(),
                         QStringLiteral("-e"), dir.filePath(QStringLiteral("nginx-error.log"))});
    for (int i = 0; i < 100 && !answers(nginxPort); ++i)
        QThread::msleep(50);
    if (!answers(nginxPort)) {
        std::printf("bench_web: nginx did not start\n");
        return 1;
    }

    std::printf(
        "bench_web: %lld-byte JPEG, %d rounds of %d s per server, Connection: close, 127.0.0.1, %u cores, "
        "load average %s\n",
        static_cast<long long>(jpeg.size()), rounds, seconds, std::thread::hardware_concurrency(),
        qPrintable(loadAverage()));
    std::printf("%7s | %-26s | %-36s | %-36s\n", "clients", "nginx", "Pixamoor, anti-flood on",
                "Pixamoor, defaults (anti-flood off)");
    std::printf("%7s | %9s %7s %8s | %9s %7s %8s %4s %4s | %9s %7s %8s %4s %4s\n", "", "req/s", "p50 ms",
                "p99 ms", "req/s", "p50 ms", "p99 ms", "rate", "p99", "req/s", "p50 ms", "p99 ms", "rate",
                "p99");
    struct Level
    {
        int clients;
        Result r[3];
    };
    QList<Level> results;
    QStringList errors;
    for (const int clients : levels) {
        Level level{clients, {}};
        // Interleaved rounds: a machine shared with others drifts, and each server gets its share
        // of every quiet or busy moment. Rates are averaged, latencies are the rounds' medians.
        QList<Result> runs[3];
        for (int round = 0; round < rounds; ++round) {
            runs[0] << load(wrk, nginxPort, clients, seconds);
            for (int flood = 1; flood >= 0; --flood) {
                history.setOptions(true, 500, flood != 0);
                runs[2 - flood] << load(wrk, web.boundPort(), clients, seconds);
            }
        }
        for (int i = 0; i < 3; ++i)
            level.r[i] = combined(runs[i]);
        const Result* r = level.r;
        std::printf(
            "%7d | %9.0f %7.2f %8.2f | %9.0f %7.2f %8.2f %4.2f %4.2f | %9.0f %7.2f %8.2f %4.2f %4.2f\n",
            clients, r[0].rate, r[0].p50, r[0].p99, r[1].rate, r[1].p50, r[1].p99,
            r[0].rate > 0 ? r[1].rate / r[0].rate : 0, r[0].p99 > 0 ? r[1].p99 / r[0].p99 : 0, r[2].rate,
            r[2].p50, r[2].p99, r[0].rate > 0 ? r[2].rate / r[0].rate : 0,
            r[0].p99 > 0 ? r[2].p99 / r[0].p99 : 0);
        std::fflush(stdout);
        const char* names[] = {"nginx", "anti-flood on", "defaults"};
        for (int i = 0; i < 3; ++i)
            if (!r[i].errors.isEmpty())
                errors << QStringLiteral("%1 clients, %2: %3")
                              .arg(clients)
                              .arg(QLatin1String(names[i]), r[i].errors);
        results << level;
    }
    for (const QString& e : errors)
        std::printf("  errors: %s\n", qPrintable(e));
    if (errors.isEmpty())
        std::printf("  no socket errors, every answer 2xx\n");

    const auto goal = [](const QString& what, double value, double target, bool atLeast) {
        const bool met = atLeast ? value >= target : value <= target;
        std::printf("%-60s %8.3f  (goal %s %.2f: %s)\n", qPrintable(what), value,
                    atLeast ? ">=" : "<=", target, met ? "met" : "NOT MET");
    };
    std::printf("\n");
    for (const Level& level : results) {
        const Result* r = level.r;
        if (r[0].rate <= 0 || r[0].p99 <= 0)
            continue;
        const QString at = QStringLiteral(" at %1").arg(level.clients);
        goal(QStringLiteral("rate, anti-flood on / nginx") + at, r[1].rate / r[0].rate,
             level.clients <= 50 ? 1.0 : 0.95, true);
        goal(QStringLiteral("p99, anti-flood on / nginx") + at, r[1].p99 / r[0].p99, 1.2, false);
        if (level.clients == 50)
            goal(QStringLiteral("rate, defaults / nginx") + at, r[2].rate / r[0].rate, 0.8, true);
    }

    if (idleCount > 0) {
        history.setOptions(true, 500, true);
        std::printf("\nHold: %d idle connections and one slow-loris client, deadline 30 s, load average %s\n",
                    idleCount, qPrintable(loadAverage()));
        const auto normalClient = [&] {
            QList<Result> runs;
            for (int round = 0; round < rounds; ++round)
                runs << load(wrk, web.boundPort(), 10, seconds);
            return combined(runs);
        };
        const Result without = normalClient();
        const double before = privateDirtyMb();

        // The slow client: a header byte a second until the server closes.
        std::atomic<qint64> lorisDropped{-1};
        std::thread loris([port = web.boundPort(), &lorisDropped] {
            const int fd = connectLoopback(port);
            if (fd < 0)
                return;
            QElapsedTimer since;
            since.start();
            const QByteArray start("GET / HTTP/1.1\r\nHost: cam\r\nX-Slow: ");
            ::send(fd, start.constData(), std::size_t(start.size()), MSG_NOSIGNAL);
            while (since.elapsed() < 120000) {
                pollfd wait{fd, POLLIN, 0};
                if (::poll(&wait, 1, 1000) > 0) {
                    char buffer[512];
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                        break;
                }
                if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1)
                    break;
            }
            lorisDropped = since.elapsed();
            ::close(fd);
        });

        QProcess hold;
        hold.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        hold.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--hold"), QString::number(idleCount), QString::number(web.boundPort())});
        const QString held = waitForLine(hold, QStringLiteral("held"), 120000);
        QElapsedTimer sinceHeld;
        sinceHeld.start();
        for (int i = 0; i < 200 && web.connectionCount() < idleCount; ++i)
            QThread::msleep(50);
        const int open = web.connectionCount();
        const double holding = privateDirtyMb();
        const Result with = normalClient();
        const double holdingAfterLoad = privateDirtyMb();
        const QString closed = waitForLine(hold, QStringLiteral("closed"), 120000);
        for (int i = 0; i < 200 && web.connectionCount() > 0; ++i)
            QThread::msleep(50);
        const double after = privateDirtyMb();
        loris.join();
        hold.waitForFinished(10000);

        std::printf("  idle client: %s; server: %d open; then %s; open now: %d\n", qPrintable(held), open,
                    qPrintable(closed), web.connectionCount());
        std::printf(
            "  normal client (10 at once): %9.0f req/s p99 %.2f ms without, %9.0f req/s p99 %.2f ms with "
            "(%s%s)\n",
            without.rate, without.p99, with.rate, with.p99,
            without.errors.isEmpty() ? "no errors" : qPrintable(without.errors),
            with.errors.isEmpty() ? "" : qPrintable(QStringLiteral(", with: ") + with.errors));
        std::printf("  private dirty: %.1f MB before, %.1f MB held (%.1f after the load), %.1f MB after the "
                    "deadline\n",
                    before, holding, holdingAfterLoad, after);
        std::printf("  slow-loris client dropped after %.1f s\n", double(lorisDropped.load()) / 1000);
        if (without.p99 > 0)
            goal(QStringLiteral("p99 with the idle connections / without"), with.p99 / without.p99, 1.5,
                 false);
        goal(QStringLiteral("private dirty growth with them, MB"),
             std::max(holding, holdingAfterLoad) - before, 50, false);
        goal(QStringLiteral("private dirty after the deadline - before, MB"), after - before, 5, false);
        goal(QStringLiteral("slow-loris dropped after, s"), double(lorisDropped.load()) / 1000, 32, false);
    }

    web.stop();
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold-tls") == 0)
        return holdIdleTls(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0)
        return holdIdle(std::atoi(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty())
        nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (wrk.isEmpty() || nginx.isEmpty()) {
        std::printf("bench_web: wrk or nginx missing (scripts/install-deps --bench); skipped\n");
        return 0;
    }
    raiseDescriptorLimit();
    const int seconds = qEnvironmentVariableIsSet("BENCH_WEB_SECONDS")
                            ? qEnvironmentVariableIntValue("BENCH_WEB_SECONDS")
                            : 5;
    const int rounds =
        qEnvironmentVariableIsSet("BENCH_WEB_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_WEB_ROUNDS") : 3;
    QList<int> levels{50, 200};
    if (qEnvironmentVariableIsSet("BENCH_WEB_CLIENTS")) {
        levels.clear();
        for (const QString& n : qEnvironmentVariable("BENCH_WEB_CLIENTS").split(u','))
            levels << n.toInt();
    }
    if (const int failed = executableTable(wrk, nginx, seconds, rounds, levels))
        return failed;
    if (qEnvironmentVariable("BENCH_WEB_IN_PROCESS") == QLatin1String("0"))
        return 0;
    std::printf("\n");
    return inProcessTable(wrk, nginx, seconds, rounds, levels);
}
