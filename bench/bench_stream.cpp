// The live stream at 1280x720 and 10 frames a second from the test pattern, with a corner text.
// 1. The program's CPU (build/pixamoor, headless, its own process) with 1 viewer and with 100
//    viewers, each over the measuring window (BENCH_STREAM_SECONDS, 10 by default): frames are
//    encoded once, so 100 viewers should cost little more than one.
// 2. In this process, the delay from grabbing a frame to its last byte reaching a viewer's
//    socket (the kernel's receive time stamp, so the viewer's own wake-up is not counted), beside
//    the time stamping and encoding that frame took (medians).
// "bench_stream --parts FILE" reads a saved stream (curl -o FILE .../stream) and decodes each part.
#include "FreePort.h"
#include "LoopbackSocket.h"
#include "app/LiveStream.h"
#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "net/Web.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Each part of the stream begins with this line, CR LF included. The viewers count it, and the
// delay part and the saved-stream check search for it to find where a part starts.
const QByteArray kBoundary = "--pixamoorframe\r\n";
// Room for whole frames, so the server's sends never wait for this side to read.
constexpr int kRoom = 4 << 20;

// Connects with kRoom bytes of receive room and sends a bare GET for /stream. It returns the
// socket, or -1 if the connection fails or the request goes out short (the socket is closed
// first). MSG_NOSIGNAL makes a peer that has already gone away give an error instead of SIGPIPE.
int openStream(int port)
{
    const int fd = connectLoopback(port, kRoom);
    if (fd < 0)
        return -1;
    const QByteArray request = "GET /stream HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Viewers that read everything as fast as it comes and count the parts.
class Viewers
{
public:
    // Sockets that fail to open are dropped, so connected() can be less than count. m_tails is
    // sized after m_fds so that index i names the same socket in both. The reading thread starts
    // last, because run() walks these vectors without a lock.
    Viewers(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = openStream(port);
            if (fd >= 0)
                m_fds.push_back(fd);
        }
        m_tails.resize(m_fds.size());
        m_thread = std::thread([this] { run(); });
    }
    // The 100 ms poll timeout in run() bounds how long join waits after m_stop is set. The sockets
    // are closed only after join, so the thread never reads a closed descriptor.
    ~Viewers()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    int connected() const { return int(m_fds.size()); }
    // Read from the caller's thread while run() adds to it, hence the atomic counter.
    quint64 parts() const { return m_parts; }

private:
    // One poll covers every viewer. A socket that returns end of stream or an error has its events
    // cleared and is not read again. The others keep being drained until m_stop is seen, at the
    // latest 100 ms after it is set.
    void run()
    {
        std::vector<pollfd> waits;
        for (int fd : m_fds)
            waits.push_back({fd, POLLIN, 0});
        std::vector<char> buffer(1 << 18);
        while (!m_stop) {
            if (::poll(waits.data(), waits.size(), 100) <= 0)
                continue;
            for (std::size_t i = 0; i < waits.size(); ++i) {
                if (!(waits[i].revents & POLLIN))
                    continue;
                const ssize_t got = ::recv(waits[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got <= 0) {
                    waits[i].events = 0;
                    continue;
                }
                // Boundaries may straddle two reads: keep the end of the last one.
                QByteArray seen = m_tails[i] + QByteArray::fromRawData(buffer.data(), got);
                // kBoundary is 17 bytes, so the last 16 are kept. A boundary cut after any of its
                // first 16 bytes is completed by the next read. A whole boundary cannot fit in 16
                // bytes, so none is counted twice.
                m_parts += seen.count(kBoundary);
                m_tails[i] = seen.right(kBoundary.size() - 1);
            }
        }
    }

    std::vector<int> m_fds;
    std::vector<QByteArray> m_tails;
    std::atomic<quint64> m_parts{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Returns the process's user plus system CPU time in seconds, or 0 if /proc cannot be read.
// Splitting after the last ')' skips the command name, which may hold spaces; the +2 also skips ")
// ". Field 0 is then the third field, the state.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

struct CpuRun
{
    // Seconds of CPU per second of wall time: 0.25 is a quarter of one core, printed as 25.0%.
    double cpu = 0; // share of one core
    double framesPerViewer = 0;
};

// Both CPU and part counts are taken as differences over the window, after a two-second settling
// wait. Start-up and connection set-up are therefore left out. The viewers are destroyed on
// return, so the 100-viewer run starts without the single viewer. Example: 100 connected viewers
// seeing 10,000 parts in 10 s give 10 frames/s each.
CpuRun measureCpu(qint64 pid, int port, int viewers, int seconds)
{
    Viewers clients(port, viewers);
    QThread::sleep(2); // every viewer has its first frames
    const quint64 parts0 = clients.parts();
    const double cpu0 = processCpuSeconds(pid);
    QElapsedTimer timer;
    timer.start();
    QThread::sleep(seconds);
    const double elapsed = double(timer.elapsed()) / 1000;
    CpuRun run;
    run.cpu = (processCpuSeconds(pid) - cpu0) / elapsed;
    run.framesPerViewer = double(clients.parts() - parts0) / elapsed / std::max(1, clients.connected());
    return run;
}

// Writes an ini naming a free port, starts the program with that home and without display
// variables, and waits up to 100 × 100 ms for the port to accept. It then measures one viewer and
// a hundred viewers against the same process before terminating it. It returns false on any set-up
// failure.
bool cpuPart(const QString& program, int seconds, double& ratio)
{
    QTemporaryDir home;
    if (!home.isValid() || !QDir().mkpath(home.filePath(QStringLiteral("runtime"))))
        return false;
    // The XDG runtime folder is expected to be private to its owner.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int port = freePort();
    QFile ini(home.filePath(QStringLiteral("pixamoor.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    // A long capture period keeps the stills out of the measure.
    ini.write(QStringLiteral(
                  "[Setup]\r\nAutoCheck=0\r\nFreq=3600\r\n[Text]\r\nHG=%d %t\r\nHG.Font=Arial,14,65535,G\r\n"
                  "HG.Fond=255\r\n[Web]\r\nPort=%1\r\nStreamFps=10\r\n[Camera]\r\n%2=1280x720\r\n")
                  .arg(port)
                  .arg(TestPatternDevice::description())
                  .toLatin1());
    ini.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("PIXAMOOR_HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {});
    if (!process.waitForStarted())
        return false;
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        const int fd = connectLoopback(port, kRoom);
        up = fd >= 0;
        if (up)
            ::close(fd);
        else
            QThread::msleep(100);
    }
    if (!up) {
        std::printf("bench_stream: the program did not listen\n");
        return false;
    }
    const qint64 pid = process.processId();
    const CpuRun one = measureCpu(pid, port, 1, seconds);
    const CpuRun hundred = measureCpu(pid, port, 100, seconds);
    process.terminate();
    process.waitForFinished(10000);

    // For example, 3% of a core with one viewer and 4.5% with a hundred give 1.5, which is exactly
    // the goal main checks.
    ratio = hundred.cpu / one.cpu;
    std::printf("%-28s | %10s | %18s\n", "program CPU, 1280x720 @ 10", "CPU (core)", "frames/s per viewer");
    std::printf("%-28s | %9.1f%% | %18.1f\n", "1 viewer", one.cpu * 100, one.framesPerViewer);
    std::printf("%-28s | %9.1f%% | %18.1f\n", "100 viewers", hundred.cpu * 100, hundred.framesPerViewer);
    return true;
}

// Runs the publisher inside this process, so that its newest stream frame and encode time can be
// read directly. Settings are applied before the driver is connected and the web server started.
bool delayPart(const QString& home, double& ratio)
{
    qputenv("PIXAMOOR_HOME", home.toLocal8Bit());
    ProgramFolder::reset();
    HistoryLog history;
    history.setFilePath(home + QStringLiteral("/pixamoor.log"));
    Services services;
    // Every lookup is answered at once with an empty name.
    services.hostLookup = [](const QString&) { return QString(); };
    services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({1280, 720});
                                       return std::unique_ptr<CaptureDevice>(std::move(dev));
                                   }}};
    };
    Publisher pub(history, services);
    Settings s = pub.settings();
    const int port = freePort();
    s.WebActif = true;
    s.WebPort = port;
    s.Freq = 3600;
    s.StreamFps = 10;
    s.Corners[0].Text = QStringLiteral("%d %t");
    s.Corners[0].Font = QFont(QStringLiteral("Liberation Sans"));
    s.Corners[0].Font->setPointSize(14);
    s.Corners[0].BackColor = 255;
    pub.applySettings(s);
    pub.setLive(true);
    pub.connectDriver(0);
    pub.startWeb();

    const int fd = openStream(port);
    if (fd < 0)
        return false;
    // With this option the kernel attaches each read's receive time as an SCM_TIMESTAMPNS control
    // message.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // The receive stamps are wall-clock times; the grab times are steady ones.
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    // The wall and steady readings are taken together and map a wall stamp onto the steady clock:
    // steady = steadyNow + (stampWall − wallNow). For example, a stamp 5 ms after wallNow becomes
    // steadyNow + 5 ms.
    const auto steadyNow = std::chrono::steady_clock::now();
    const auto wallNow = std::chrono::seconds(wall.tv_sec) + std::chrono::nanoseconds(wall.tv_nsec);
    std::vector<double> delays;
    std::vector<double> encodes;
    qint64 bytesSeen = 0;
    QByteArray buffer;
    char chunk[1 << 16];
    QElapsedTimer timer;
    timer.start();
    // Stops after 60 measured frames or 30 s. The one-second poll timeout lets the time limit be
    // checked even when nothing arrives.
    while (delays.size() < 60 && timer.elapsed() < 30000) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 1000) <= 0)
            continue;
        iovec into{chunk, sizeof chunk};
        // Room for one timestamp message, aligned so the CMSG macros read a properly aligned
        // cmsghdr.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_iov = &into;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd, &message, 0);
        if (got <= 0)
            break;
        buffer.append(chunk, got);
        // When the last segment read reached the socket.
        auto received = std::chrono::steady_clock::now();
        // If no stamp comes with this read, the time of the read itself is kept.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                const auto stampWall =
                    std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
                received = steadyNow + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           stampWall - wallNow);
            }
        }
        // Whole parts: boundary, two header lines, the bytes, CR LF.
        for (;;) {
            // Takes whole parts off the front of the buffer, stopping to wait for more data when
            // the header or the body is incomplete. For example, with headerEnd at 60 and a length
            // of 50,000, the buffer must hold at least 50,064 bytes. The removal also drops
            // anything that came before the boundary.
            const qsizetype start = buffer.indexOf(kBoundary);
            const qsizetype headerEnd = start < 0 ? -1 : buffer.indexOf("\r\n\r\n", start);
            if (headerEnd < 0)
                break;
            const qsizetype lengthAt = buffer.indexOf("Content-Length: ", start) + 16;
            const qsizetype length =
                buffer.mid(lengthAt, buffer.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
            if (buffer.size() < headerEnd + 4 + length)
                break;
            // Every part completed by this read gets this read's time, which is when its last
            // bytes reached the socket.
            const auto arrived = received;
            const QByteArray bytes = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            // The newest frame is the one that just arrived, unless the next one was made meanwhile.
            const NewestFrame::Frame newest = pub.streamFrames().newest();
            // A part is measured only if it equals the publisher's newest frame, since only that
            // frame's grab time can be read. A part overtaken by a newer frame is skipped.
            if (newest && *newest.bytes == bytes) {
                bytesSeen += bytes.size();
                delays.push_back(std::chrono::duration<double, std::milli>(arrived - newest.grabbed).count());
                // The encode time is read at the same moment as the grab time, so each delay is
                // paired with the most recent encode.
                encodes.push_back(
                    std::chrono::duration<double, std::milli>(pub.liveStream().lastEncodeTime()).count());
            }
        }
    }
    ::close(fd);
    // Fewer than 10 measured frames counts as a failed run.
    if (delays.size() < 10)
        return false;
    // The vector is taken by value and sorted. For an even count this picks the upper middle: of
    // 60 values, the 31st.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double delay = median(delays);
    const double encode = median(encodes);
    // For example, a 12 ms delay over a 10 ms stamp and encode gives 1.2, the goal main checks.
    ratio = delay / encode;
    std::printf("\n%-28s | %10s\n",
                qPrintable(QStringLiteral("frame delay, median of %1").arg(delays.size())), "ms");
    // Average size of the measured parts only, in KB.
    std::printf("%-28s | %10.0f\n", "frame size (KB)", double(bytesSeen) / double(delays.size()) / 1024);
    std::printf("%-28s | %10.2f\n", "stamp + encode", encode);
    std::printf("%-28s | %10.2f\n", "grab -> viewer's socket", delay);
    return true;
}
// Counts the parts of a saved stream, whole and decoded; a part cut off at the end is not whole.
int checkParts(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = file.readAll();
    int parts = 0;
    int decoded = 0;
    QSize size;
    // Every boundary found counts as a part, and the search resumes one byte after it. lengthAt <
    // 16 means no Content-Length was found at all (−1 + 16). lengthAt > headerEnd means the one
    // found belongs to a later part. A part whose body runs past the end of the data is not
    // decoded.
    for (qsizetype at = data.indexOf(kBoundary); at >= 0; at = data.indexOf(kBoundary, at + 1)) {
        ++parts;
        const qsizetype headerEnd = data.indexOf("\r\n\r\n", at);
        const qsizetype lengthAt = data.indexOf("Content-Length: ", at) + 16;
        if (headerEnd < 0 || lengthAt < 16 || lengthAt > headerEnd)
            continue;
        const qsizetype length = data.mid(lengthAt, data.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
        if (data.size() < headerEnd + 4 + length)
            continue;
        // A part whose decode throws is counted among the parts but not as decoded. size keeps the
        // dimensions of the last part that did decode.
        try {
            size = JpegCodec::decode(data.mid(headerEnd + 4, length)).size();
            ++decoded;
        } catch (const std::exception&) {
        }
    }
    std::printf("%s: %d parts, %d whole and decoded (%dx%d)\n", qPrintable(path), parts, decoded,
                size.width(), size.height());
    // Returns 0 even when no part decoded; only a file that cannot be opened gives 1.
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Handled before any application object exists, so checking a saved stream needs no display
    // platform.
    if (argc == 3 && QByteArray(argv[1]) == "--parts")
        return checkParts(QString::fromLocal8Bit(argv[2]));
    // The offscreen platform is set only when none is given, so a caller's choice is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LoadLanguageTable(QStringLiteral("FR"));
    const int seconds = qEnvironmentVariableIsSet("BENCH_STREAM_SECONDS")
                            ? qEnvironmentVariableIntValue("BENCH_STREAM_SECONDS")
                            : 10;
    double cpuRatio = 0;
    double delayRatio = 0;
    if (!cpuPart(QStringLiteral(PIXAMOOR_EXECUTABLE), seconds, cpuRatio))
        return 1;
    // The delay part runs only after the program started by cpuPart has been terminated, and it
    // uses a fresh temporary home of its own.
    QTemporaryDir home;
    if (!home.isValid() || !delayPart(home.path(), delayRatio))
        return 1;
    std::printf("\n%-52s %6.3f  (goal <= 1.50: %s)\n", "CPU 100 viewers / 1 viewer", cpuRatio,
                cpuRatio <= 1.5 ? "met" : "NOT met");
    std::printf("%-52s %6.3f  (goal <= 1.20: %s)\n", "delay grab->socket / stamp+encode (medians)",
                delayRatio, delayRatio <= 1.2 ? "met" : "NOT met");
    return 0;
}
