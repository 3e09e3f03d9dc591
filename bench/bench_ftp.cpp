// One upload of a 60 KB picture through the upload run, beside the transfer time that curl reports
// for the same file to the same server in the same run: FTP (pyftpdlib, passive and active), FTPS
// (pyftpdlib with explicit TLS, `curl --ssl-reqd -T`), FTPS to vsftpd with its defaults (data
// connections resume the control connection's TLS session) and SFTP (asyncssh, `curl -T sftp://`).
// The counters give both means and their ratio; the goal is a ratio of at most 1.2 for the same
// work (safe_replace=0: one store, as curl -T does). safe_replace=1 is the default setting, which
// adds the rename (and on SFTP the removal of the old picture) and is shown for its cost.
// S3: one signed PUT to the tests' S3 server (node, AWS's signer) beside `curl --aws-sigv4` with the
// same headers. WebDAV (Apache mod_dav, Basic login): PUT and MOVE (safe_replace=1) beside curl
// doing the same two requests (`--next`), and the direct PUT (safe_replace=0) beside `curl -T`;
// curl is given --anyauth, which asks the server first as our Basic-or-Digest login does.
#include "DavTestServer.h"
#include "FtpTestServer.h"
#include "S3TestServer.h"
#include "SftpTestServer.h"
#include "VsftpdTestServer.h"
#include "imaging/JpegCodec.h"
#include "net/FtpUpload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<FtpTestServer> g_ftp;
std::unique_ptr<FtpTestServer> g_ftps;
std::unique_ptr<SftpTestServer> g_sftp;
std::unique_ptr<VsftpdTestServer> g_vsftpd;
std::unique_ptr<S3TestServer> g_s3;
std::unique_ptr<DavTestServer> g_dav;
S3TestServer::Options g_s3Account;
DavTestServer::Options g_davAccount;
QString g_picture;
QByteArray g_pictureBytes;
QString g_fingerprint;
FtpTestServer::Options g_account;

enum Protocol { FtpPassive, FtpActive, Ftps, Sftp, FtpsVsftpd, S3, WebDav };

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

int portOf(Protocol protocol)
{
    switch (protocol) {
    case Ftps:
        return g_ftps->port();
    case Sftp:
        return g_sftp->port();
    case FtpsVsftpd:
        return g_vsftpd->port();
    case S3:
        return g_s3->port();
    default:
        return g_ftp->port();
    }
}

// curl's own time for the same requests, in seconds; negative on failure.
double curlHttp(Protocol protocol, bool safeReplace)
{
    QStringList args{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--noproxy"),
                     QStringLiteral("*"),   QStringLiteral("-o"),     QStringLiteral("/dev/null")};
    if (protocol == S3) {
        const QByteArray sha256 =
            QCryptographicHash::hash(g_pictureBytes, QCryptographicHash::Sha256).toHex();
        args << QStringLiteral("--aws-sigv4") << QStringLiteral("aws:amz:%1:s3").arg(g_s3Account.region)
             << QStringLiteral("-u") << g_s3Account.access + u':' + g_s3Account.secret << QStringLiteral("-H")
             << QStringLiteral("x-amz-content-sha256: ") + QString::fromLatin1(sha256) << QStringLiteral("-H")
             << QStringLiteral("Content-Type: image/jpeg") << QStringLiteral("-H")
             << QStringLiteral("Cache-Control: max-age=10") << QStringLiteral("-w")
             << QStringLiteral("%{time_total}\n") << QStringLiteral("-T") << g_picture
             << g_s3->endpoint() + QStringLiteral("/pictures/curl.jpg");
    } else {
        const QStringList login{QStringLiteral("--anyauth"), QStringLiteral("-u"),
                                g_davAccount.user + u':' + g_davAccount.password, QStringLiteral("-w"),
                                QStringLiteral("%{time_total}\n")};
        const QString target = g_dav->url() + QStringLiteral("curl.jpg");
        args << login << QStringLiteral("-T") << g_picture
             << (safeReplace ? target + QStringLiteral(".part") : target);
        if (safeReplace)
            args << QStringLiteral("--next") << QStringLiteral("-sS") << QStringLiteral("--fail")
                 << QStringLiteral("--noproxy") << QStringLiteral("*") << QStringLiteral("-o")
                 << QStringLiteral("/dev/null") << login << QStringLiteral("-X") << QStringLiteral("MOVE")
                 << QStringLiteral("-H") << QStringLiteral("Destination: ") + target << QStringLiteral("-H")
                 << QStringLiteral("Overwrite: T") << target + QStringLiteral(".part");
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return -1;
    double total = 0;
    for (const QByteArray& line : curl.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double seconds = line.trimmed().toDouble(&ok);
        if (!line.trimmed().isEmpty() && !ok)
            return -1;
        total += ok ? seconds : 0;
    }
    return total;
}

// curl's own transfer time for the same upload, in seconds; negative on failure.
double curlTransfer(Protocol protocol, bool safeReplace)
{
    if (protocol == S3 || protocol == WebDav)
        return curlHttp(protocol, safeReplace);
    const bool vsftpd = protocol == FtpsVsftpd;
    QStringList args{QStringLiteral("-sS"),
                     QStringLiteral("--noproxy"),
                     QStringLiteral("*"),
                     QStringLiteral("-u"),
                     vsftpd ? VsftpdTestServer::user() + u':' + VsftpdTestServer::password()
                            : g_account.user + u':' + g_account.password,
                     QStringLiteral("-T"),
                     g_picture,
                     QStringLiteral("-w"),
                     QStringLiteral("%{time_total}")};
    if (protocol == Sftp) {
        // The host key is checked against the same known_hosts as ours.
        args << QStringLiteral("sftp://127.0.0.1:%1/~/curl.jpg").arg(portOf(protocol));
    } else {
        args << QStringLiteral("--ftp-method") << QStringLiteral("nocwd");
        if (protocol == FtpActive)
            args << QStringLiteral("-P") << QStringLiteral("-");
        if (protocol == Ftps || vsftpd) // a self-signed certificate; ours is pinned by its fingerprint
            args << QStringLiteral("--ssl-reqd") << QStringLiteral("-k");
        args << QStringLiteral("ftp://127.0.0.1:%1/%2curl.jpg")
                    .arg(portOf(protocol))
                    .arg(vsftpd ? "pub/" : "");
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    if (!curl.waitForFinished(30000) || curl.exitCode() != 0)
        return -1;
    bool ok = false;
    const double seconds = curl.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// range(0): protocol; range(1): safe replace.
void BM_Upload(benchmark::State& state)
{
    const auto protocol = Protocol(state.range(0));
    FtpSettings settings;
    settings.protocol = protocol == Ftps || protocol == FtpsVsftpd ? FtpProtocol::Ftps
                        : protocol == Sftp                         ? FtpProtocol::Sftp
                        : protocol == S3                           ? FtpProtocol::S3
                        : protocol == WebDav                       ? FtpProtocol::WebDav
                                                                   : FtpProtocol::Ftp;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = portOf(protocol);
    settings.user = g_account.user;
    settings.password = g_account.password;
    if (protocol == S3) {
        settings.endpoint = g_s3->endpoint();
        settings.region = g_s3Account.region;
        settings.bucket = QStringLiteral("pictures");
        settings.user = g_s3Account.access;
        settings.password = g_s3Account.secret;
    } else if (protocol == WebDav) {
        settings.host = g_dav->url();
        settings.user = g_davAccount.user;
        settings.password = g_davAccount.password;
    }
    settings.path = QStringLiteral("ours.jpg");
    settings.passive = protocol != FtpActive;
    settings.trustedCert = g_fingerprint;
    settings.safeReplace = state.range(1) != 0;
    if (protocol == FtpsVsftpd) {
        settings.user = VsftpdTestServer::user();
        settings.password = VsftpdTestServer::password();
        settings.path = QStringLiteral("pub/ours.jpg");
        settings.trustedCert = pemFingerprint(g_vsftpd->certificate());
    }

    // Once untimed: the library's one-time set-up is not a cost of each upload.
    FtpUpload::run(settings, g_picture);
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
        const double curlSeconds = curlTransfer(protocol, settings.safeReplace);
        if (curlSeconds < 0) {
            state.SkipWithError("curl failed");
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
BENCHMARK(BM_Upload)
    ->ArgNames({"protocol", "safe_replace"})
    ->Args({FtpPassive, 0})
    ->Args({FtpActive, 0})
    ->Args({Ftps, 0})
    ->Args({Sftp, 0})
    ->Args({FtpsVsftpd, 0})
    ->Args({FtpPassive, 1})
    ->Args({Ftps, 1})
    ->Args({Sftp, 1})
    ->Args({FtpsVsftpd, 1})
    ->Args({S3, 0})
    ->Args({WebDav, 0})
    ->Args({WebDav, 1})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid())
        return 1;
    // Our own home, so that the machine's ~/.ssh is neither read nor written.
    QDir().mkpath(g_dir->filePath(QStringLiteral("home")));
    qputenv("HOME", g_dir->filePath(QStringLiteral("home")).toUtf8());
    const QString root = g_dir->filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    g_picture = makePicture(g_dir->filePath(QStringLiteral("picture.jpg")));
    {
        QFile picture(g_picture);
        if (picture.open(QIODevice::ReadOnly))
            g_pictureBytes = picture.readAll();
    }

    g_ftp = std::make_unique<FtpTestServer>();
    g_ftps = std::make_unique<FtpTestServer>();
    g_sftp = std::make_unique<SftpTestServer>();
    g_vsftpd = std::make_unique<VsftpdTestServer>();
    FtpTestServer::Options tls = g_account;
    tls.tlsCert = g_dir->filePath(QStringLiteral("server.pem"));
    SftpTestServer::Options ssh;
    ssh.user = g_account.user;
    ssh.password = g_account.password;
    if (!g_ftp->start(root, g_dir->filePath(QStringLiteral("ftp.log"))) ||
        !g_ftps->start(root, g_dir->filePath(QStringLiteral("ftps.log")), tls) ||
        !g_sftp->start(root, g_dir->filePath(QStringLiteral("sftp.log")), ssh)) {
        fprintf(stderr,
                "a test server (/usr/bin/python3: pyftpdlib, python3-openssl, asyncssh) did not start\n");
        return 1;
    }
    if (!g_vsftpd->start(g_dir->filePath(QStringLiteral("vsftpd")))) {
        fprintf(stderr, "vsftpd did not start: %s\n", qPrintable(g_vsftpd->error()));
        return 1;
    }
    g_s3 = std::make_unique<S3TestServer>();
    g_dav = std::make_unique<DavTestServer>();
    const QString davFolder = g_dir->filePath(QStringLiteral("dav"));
    QDir().mkpath(davFolder);
    if (!g_s3->start(g_s3Account) || !g_dav->start(davFolder, g_davAccount)) {
        fprintf(stderr, "the S3 server (node, tests/s3: npm ci) or Apache (apache2) did not start\n");
        return 1;
    }
    g_fingerprint = pemFingerprint(tls.tlsCert);
    FtpUpload::trustHostKey(QStringLiteral("[127.0.0.1]:%1 %2").arg(g_sftp->port()).arg(g_sftp->hostKey()));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dav.reset();
    g_s3.reset();
    g_vsftpd.reset();
    g_sftp.reset();
    g_ftps.reset();
    g_ftp.reset();
    return 0;
}
