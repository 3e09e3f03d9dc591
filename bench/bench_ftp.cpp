// One upload of a 60 KB picture to a local FTP server (pyftpdlib) through the upload run, beside
// the transfer time that `curl -T` reports for the same file in the same run. The counters give
// both means and their ratio; the goal is a ratio of at most 1.2.
#include "FtpTestServer.h"
#include "imaging/JpegCodec.h"
#include "net/FtpUpload.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<FtpTestServer> g_server;
QString g_picture;
FtpTestServer::Options g_account;

// A JPEG of noise just over 60 KB.
QString makePicture(const QString& path)
{
    QRandomGenerator random(42);
    for (int side = 120;; side += 4) {
        QImage image(side, side * 3 / 4, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random.generate() | 0xff000000u);
        const QByteArray jpeg = JpegCodec::encode(image, 90);
        if (jpeg.size() >= 60 * 1024) {
            SaveJpeg(image, path, 90);
            return path;
        }
    }
}

// curl's own transfer time for the same upload, in seconds; negative on failure.
double curlTransfer(bool passive)
{
    QStringList args{QStringLiteral("-sS"),
                     QStringLiteral("--ftp-method"),
                     QStringLiteral("nocwd"),
                     QStringLiteral("--noproxy"),
                     QStringLiteral("*"),
                     QStringLiteral("-u"),
                     g_account.user + u':' + g_account.password,
                     QStringLiteral("-T"),
                     g_picture,
                     QStringLiteral("-w"),
                     QStringLiteral("%{time_total}"),
                     QStringLiteral("ftp://127.0.0.1:%1/curl.jpg").arg(g_server->port())};
    if (!passive)
        args << QStringLiteral("-P") << QStringLiteral("-");
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = curl.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// range(0): passive (1) or active (0) data connections.
void BM_FtpUpload(benchmark::State& state)
{
    const bool passive = state.range(0) != 0;
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = g_server->port();
    settings.user = g_account.user;
    settings.password = g_account.password;
    settings.path = QStringLiteral("ours.jpg");
    settings.passive = passive;

    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const FtpUpload::Result result = FtpUpload::run(settings, g_picture);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (result.outcome != FtpUpload::Result::Outcome::Uploaded) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(took.count());
        ours += took.count();
        const double curlSeconds = curlTransfer(passive);
        if (curlSeconds < 0) {
            state.SkipWithError("curl -T failed");
            return;
        }
        theirs += curlSeconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1000;
    state.counters["curl_ms"] = theirs / n * 1000;
    state.counters["ratio"] = ours / theirs;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * QFileInfo(g_picture).size()));
}
BENCHMARK(BM_FtpUpload)->ArgName("passive")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid())
        return 1;
    QDir().mkpath(g_dir->filePath(QStringLiteral("root")));
    g_picture = makePicture(g_dir->filePath(QStringLiteral("picture.jpg")));
    g_server = std::make_unique<FtpTestServer>();
    if (!g_server->start(g_dir->filePath(QStringLiteral("root")),
                         g_dir->filePath(QStringLiteral("server.log")))) {
        fprintf(stderr, "the FTP server (/usr/bin/python3 -m pyftpdlib) did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server.reset();
    return 0;
}
