// The web server under load beside nginx, in the same run: requests per second and p50/p99
// latency at 1, 10, 50 and 200 concurrent clients, each request on its own connection
// ("Connection: close"), on a 60 KB JPEG, with anti-flood on and off (off is the default).
// nginx serves the same file with the same two extra header lines. Only 127.0.0.1 is loaded; each
// run lasts a few seconds (BENCH_WEB_SECONDS, 3 by default), so the number of requests is bounded.
// Needs wrk and nginx (scripts/install-deps --bench); without them it says so and does nothing.
#include "FreePort.h"
#include "history/HistoryLog.h"
#include "imaging/JpegCodec.h"
#include "intl/Language.h"
#include "model/PublishSnapshot.h"
#include "net/Web.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

Result load(const QString& wrk, int port, int clients, int seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(wrk,
                  {QStringLiteral("-t%1").arg(qMin(clients, 2)), QStringLiteral("-c%1").arg(clients),
                   QStringLiteral("-d%1s").arg(seconds), QStringLiteral("--latency"),
                   QStringLiteral("--timeout"), QStringLiteral("10s"), QStringLiteral("-H"),
                   QStringLiteral("Connection: close"), QStringLiteral("http://127.0.0.1:%1/").arg(port)});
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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (nginx.isEmpty())
        nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    if (wrk.isEmpty() || nginx.isEmpty()) {
        std::printf("bench_web: wrk or nginx missing (scripts/install-deps --bench); skipped\n");
        return 0;
    }
    const int seconds = qEnvironmentVariableIsSet("BENCH_WEB_SECONDS")
                            ? qEnvironmentVariableIntValue("BENCH_WEB_SECONDS")
                            : 3;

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
    Web web([snapshot] { return snapshot; });
    web.setDefaultPort(freePort());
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

    std::printf("bench_web: %lld-byte JPEG, %d s per run, Connection: close, 127.0.0.1\n",
                static_cast<long long>(jpeg.size()), seconds);
    std::printf("%7s | %-26s | %-36s | %-36s\n", "clients", "nginx", "Pixamoor, anti-flood on",
                "Pixamoor, defaults (anti-flood off)");
    std::printf("%7s | %9s %7s %8s | %9s %7s %8s %4s %4s | %9s %7s %8s %4s %4s\n", "", "req/s", "p50 ms",
                "p99 ms", "req/s", "p50 ms", "p99 ms", "rate", "p99", "req/s", "p50 ms", "p99 ms", "rate",
                "p99");
    Result at50[3];
    QStringList errors;
    // BENCH_WEB_CLIENTS="50" runs one level only (profiling).
    QList<int> levels{1, 10, 50, 200};
    if (qEnvironmentVariableIsSet("BENCH_WEB_CLIENTS")) {
        levels.clear();
        for (const QString& n : qEnvironmentVariable("BENCH_WEB_CLIENTS").split(u','))
            levels << n.toInt();
    }
    for (const int clients : levels) {
        Result r[3];
        r[0] = load(wrk, nginxPort, clients, seconds);
        for (int flood = 1; flood >= 0; --flood) {
            history.setOptions(true, 500, flood != 0);
            r[2 - flood] = load(wrk, web.boundPort(), clients, seconds);
        }
        std::printf(
            "%7d | %9.0f %7.2f %8.2f | %9.0f %7.2f %8.2f %4.2f %4.2f | %9.0f %7.2f %8.2f %4.2f %4.2f\n",
            clients, r[0].rate, r[0].p50, r[0].p99, r[1].rate, r[1].p50, r[1].p99,
            r[0].rate > 0 ? r[1].rate / r[0].rate : 0, r[0].p99 > 0 ? r[1].p99 / r[0].p99 : 0, r[2].rate,
            r[2].p50, r[2].p99, r[0].rate > 0 ? r[2].rate / r[0].rate : 0,
            r[0].p99 > 0 ? r[2].p99 / r[0].p99 : 0);
        const char* names[] = {"nginx", "anti-flood on", "defaults"};
        for (int i = 0; i < 3; ++i)
            if (!r[i].errors.isEmpty() &&
                !r[i].errors.startsWith(QLatin1String("connect 0, read 0, write 0, timeout 0")))
                errors << QStringLiteral("%1 clients, %2: %3")
                              .arg(clients)
                              .arg(QLatin1String(names[i]), r[i].errors);
        if (clients == 50)
            std::copy(std::begin(r), std::end(r), std::begin(at50));
    }
    for (const QString& e : errors)
        std::printf("  errors: %s\n", qPrintable(e));

    const auto goal = [](const char* what, double value, double target, bool atLeast) {
        const bool met = atLeast ? value >= target : value <= target;
        std::printf("%-58s %6.3f  (goal %s %.2f: %s)\n", what, value, atLeast ? ">=" : "<=", target,
                    met ? "met" : "NOT MET");
    };
    std::printf("\nAt 50 clients:\n");
    if (at50[0].rate > 0 && at50[0].p99 > 0) {
        goal("rate, anti-flood on / nginx", at50[1].rate / at50[0].rate, 0.75, true);
        goal("p99, anti-flood on / nginx", at50[1].p99 / at50[0].p99, 1.5, false);
        goal("rate, defaults / nginx", at50[2].rate / at50[0].rate, 0.3, true);
    }

    web.stop();
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
    return 0;
}
