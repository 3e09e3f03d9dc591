// Starts the real program, headless, in a private program folder, and looks at what it leaves
// behind: capture files, settings file and history file.

#include "ChildProcess.h"
#include "FreePort.h"
#include "FtpTestServer.h"
#include "ReadAll.h"
#include "Sandbox.h"
#include "SftpTestServer.h"
#include "ThreadNames.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "model/PasswordVault.h"
#include "model/Settings.h"
#include "net/WebLogin.h"
#include "platform/SingleInstance.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <tuple>
#include <unistd.h>

namespace {
constexpr int kTimeout = 20000 * PIXAMOOR_TEST_SLOWDOWN;

// Runs a helper that reports through QVERIFY/QCOMPARE and leaves the test at its first failure.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

const QStringList kSetupOrder = {
    "Freq",      "Jpeg",      "Preview",  "Image",     "Vertical",      "AutoHide",    "UseEnd",
    "EndImage",  "Main.Left", "Main.Top", "UseLimit",  "LimitSize",     "AntiFlood",   "ShowLog",
    "LastCheck", "AutoCheck", "Langue",   "Driver",    "ArchiveFolder", "ArchiveDays", "Schedule",
    "From",      "To",        "Latitude", "Longitude", "Twilight",
};

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Every line break of our text files is CR LF, the last line included.
bool crLfOnly(const QByteArray& bytes)
{
    const auto pairs = bytes.count("\r\n");
    return pairs > 0 && bytes.count('\n') == pairs && bytes.count('\r') == pairs && bytes.endsWith("\r\n");
}

QList<QByteArray> lines(const QByteArray& bytes)
{
    QList<QByteArray> result = bytes.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    for (QByteArray& line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

// The keys of one section, in file order, with their raw values.
QList<std::pair<QString, QByteArray>> section(const QByteArray& ini, const QByteArray& name)
{
    QList<std::pair<QString, QByteArray>> keys;
    bool inside = false;
    for (const QByteArray& line : lines(ini)) {
        if (line.startsWith('[')) {
            inside = line == '[' + name + ']';
            continue;
        }
        const auto eq = line.indexOf('=');
        if (inside && eq > 0)
            keys.append({QString::fromLatin1(line.left(eq)), line.mid(eq + 1)});
    }
    return keys;
}

QByteArray value(const QByteArray& ini, const QByteArray& sectionName, const QString& key)
{
    for (const auto& [name, v] : section(ini, sectionName)) {
        if (name == key)
            return v;
    }
    return "<missing>";
}

QStringList keyNames(const QList<std::pair<QString, QByteArray>>& keys)
{
    QStringList names;
    for (const auto& key : keys)
        names << key.first;
    return names;
}

// The messages of the history file, one per line, decoded from Windows-1252.
QStringList logMessages(const QByteArray& log)
{
    QStringList messages;
    for (const QByteArray& line : lines(log)) {
        const QList<QByteArray> fields = line.split('\t');
        messages << (fields.size() == 3 ? Win1252::decode(fields.at(1)) : QStringLiteral("<bad line>"));
    }
    return messages;
}

// The start and stop entries alone: the publishing switches recorded in between left out.
QStringList lifeMessages(const QByteArray& log)
{
    QStringList messages = logMessages(log);
    messages.removeIf(
        [](const QString& m) { return m.startsWith(QStringLiteral("-- ")) || m == u"WEBEnable"; });
    return messages;
}

const QString kStartFR = QStringLiteral("*** Démarrage de Pixamoor ");
const QString kStopFR = QStringLiteral("*** Sortie de Pixamoor ***");
const QString kStartUS = QStringLiteral("*** Starting Pixamoor ");
const QString kStopUS = QStringLiteral("*** Stopping Pixamoor ***");
// The web server starts once the camera is connected, and is recorded only once it listens.
const QString kWebFR = QStringLiteral("-- Activation serveur Web %1 --");
const QString kWebUS = QStringLiteral("-- Web server started on port %1 --");

// The web entry of a run in the sandbox's home, on the port its settings file names.
QString webEntry(const QString& format, const Sandbox& sandbox);

bool isStart(const QString& message, const QString& start)
{
    return message.startsWith(start) && message.endsWith(QStringLiteral(" ***"));
}

// An X server of the test's own, without a window manager or a tray: windows are mapped or not,
// and a minimised window carries the iconic hint.
class XDisplay
{
public:
    XDisplay()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/Xvfb")) ||
            QStandardPaths::findExecutable("xwininfo").isEmpty() ||
            QStandardPaths::findExecutable("xprop").isEmpty())
            return;
        endWithTheTest(m_server);
        m_server.start(QStringLiteral("/usr/bin/Xvfb"),
                       {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
        if (!m_server.waitForStarted(kTimeout))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(kTimeout))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        m_name = ':' + QString::fromLatin1(number.trimmed());
    }
    ~XDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(kTimeout);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    QString name() const { return m_name; }

    struct Window
    {
        bool viewable = false;
        bool iconic = false;
    };
    // The top-level windows captioned exactly so.
    QList<Window> windows(const QString& caption) const
    {
        QList<Window> found;
        const QString tree = run(QStringLiteral("xwininfo"), {"-root", "-tree"});
        static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\":"),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(tree); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2) != caption)
                continue;
            Window w;
            w.viewable = run(QStringLiteral("xwininfo"), {"-id", m.captured(1)}).contains(u"IsViewable");
            w.iconic = run(QStringLiteral("xprop"), {"-id", m.captured(1), "WM_HINTS"}).contains(u"Iconic");
            found << w;
        }
        return found;
    }
    bool anyViewable(const QString& caption) const
    {
        const QList<Window> found = windows(caption);
        return std::any_of(found.begin(), found.end(), [](const Window& w) { return w.viewable; });
    }

private:
    QString run(const QString& tool, QStringList arguments) const
    {
        QProcess p;
        p.start(tool, QStringList{"-display", m_name} + arguments);
        p.waitForFinished(kTimeout);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    QProcess m_server;
    QString m_name;
};

// One started program. Killed at the end of its scope if a failed test left it running.
class Program
{
public:
    // launcher: a program that runs the executable, given after the launcher's own arguments;
    // it must exec it, so that the process is the program itself.
    Program(const Sandbox& sandbox, const QStringList& arguments = {},
            const QString& lang = QStringLiteral("fr_FR.UTF-8"),
            const QString& homeName = QStringLiteral("home"), const QStringList& launcher = {})
        : m_home(sandbox.home(homeName))
    {
        giveWebPort();
        m_process.setProcessEnvironment(sandbox.environment(homeName, lang));
        m_process.setWorkingDirectory(sandbox.root());
        endWithTheTest(m_process);
        if (launcher.isEmpty())
            m_process.start(QStringLiteral(PIXAMOOR_EXECUTABLE), arguments);
        else
            m_process.start(launcher.first(),
                            launcher.mid(1) + QStringList{QStringLiteral(PIXAMOOR_EXECUTABLE)} + arguments);
        m_process.waitForStarted(kTimeout);
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeout);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    QString file(const QString& name) const { return m_home + u'/' + name; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QByteArray errorOutput()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }
    qint64 pid() const { return m_process.processId(); }

    // main() has begun: it holds the stop signals back, or has its handlers in place. A signal
    // sent now comes early in the start, before any window exists.
    void waitUntilMainRuns()
    {
        const QString status = QStringLiteral("/proc/%1/status").arg(pid());
        const auto holdsTerm = [&status] {
            const QList<QByteArray> statusLines = readAll(status).split('\n');
            for (const QByteArray& line : statusLines) {
                if (line.startsWith("SigBlk:") || line.startsWith("SigCgt:")) {
                    if (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1)))
                        return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!running() || holdsTerm(), kTimeout);
        QVERIFY(running());
    }

    // Standard error shows text: a message box the offscreen platform writes there.
    void waitForErrorText(const QByteArray& text)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!running() || errorOutput().contains(text), kTimeout);
        QVERIFY2(running(), errorOutput().constData());
    }

    // A stop request closes the window the normal way; the program ends on its own, with code 0.
    void stopWith(int signal)
    {
        QCOMPARE(::kill(pid_t(m_process.processId()), signal), 0);
        QVERIFY(m_process.waitForFinished(kTimeout));
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), 0);
    }

    // The event loop runs, with the signal handlers in place, once the program answers the
    // activation request of a second start; for a shown window that request changes nothing.
    void waitUntilRunning()
    {
        QVERIFY2(running(), qPrintable(m_process.errorString()));
        SingleInstance probe(m_home);
        QTRY_VERIFY_WITH_TIMEOUT(!running() || probe.activateRunning(1000) == SingleInstance::Reply::Answered,
                                 kTimeout);
        QVERIFY2(running(), m_process.readAllStandardError().constData());
    }

    void waitForCapture(const QString& folder)
    {
        const QString jpg = folder + QStringLiteral("/Capture1.jpg");
        QTRY_VERIFY_WITH_TIMEOUT(!running() || !QImage(jpg).isNull(), kTimeout);
        QVERIFY2(running(), m_process.readAllStandardError().constData());
        QVERIFY(!QImage(jpg).size().isEmpty());
    }

    void stop() { stopWith(SIGTERM); }

    // A start that must end by itself, without a signal.
    void waitForEnd(int exitCode = 0)
    {
        QVERIFY(m_process.waitForFinished(kTimeout));
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), exitCode);
    }

private:
    // Every run listens on a free port of its own rather than the default one, so that runs side
    // by side never meet on it. A settings file that names a port, or cannot be read, stays.
    void giveWebPort()
    {
        const QString ini = file(QStringLiteral("pixamoor.ini"));
        if (QFileInfo(ini).isDir() || value(readAll(ini), "Web", QStringLiteral("Port")) != "<missing>")
            return;
        QVERIFY(QDir().mkpath(m_home));
        const QByteArray before = readAll(ini);
        const QByteArray lineBreak = before.isEmpty() || before.endsWith('\n') ? "" : "\r\n";
        QFile f(ini);
        QVERIFY2(f.open(QIODevice::Append), qPrintable(f.errorString()));
        // The section as a fresh start writes it, the switch at its default.
        f.write(lineBreak + "[Web]\r\nActif=1\r\nPort=" + QByteArray::number(freePort()) + "\r\n");
    }

    QString m_home;
    QProcess m_process;
    QByteArray m_stderr;
};

// The settings file with one key of a section set to a value, added at the section's end when
// missing.
QByteArray withKey(const QByteArray& ini, const QByteArray& sectionName, const QByteArray& key,
                   const QByteArray& newValue)
{
    QList<QByteArray> out;
    bool inside = false;
    bool done = false;
    for (const QByteArray& line : lines(ini)) {
        if (line.startsWith('[')) {
            if (inside && !done) {
                out << key + '=' + newValue;
                done = true;
            }
            inside = line == '[' + sectionName + ']';
        } else if (inside && line.startsWith(key + '=')) {
            out << key + '=' + newValue;
            done = true;
            continue;
        }
        out << line;
    }
    if (!done)
        out << (inside ? QByteArray() : '[' + sectionName + "]\r\n") + key + '=' + newValue;
    return out.join("\r\n") + "\r\n";
}

// A whole run: start, first capture (in the default folder unless given), stop.
void runOnce(const Sandbox& sandbox, const QStringList& arguments = {},
             const QString& lang = QStringLiteral("fr_FR.UTF-8"), const QString& captureFolder = {})
{
    Program program(sandbox, arguments, lang);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(captureFolder.isEmpty() ? program.file(QStringLiteral("Capture"))
                                                           : captureFolder));
    CHECKED(program.stop());
}

QString webEntry(const QString& format, const Sandbox& sandbox)
{
    const QByteArray ini = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
    return format.arg(QString::fromLatin1(value(ini, "Web", QStringLiteral("Port"))));
}
} // namespace

class tst_EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void freshStart();
    void language_data();
    void language();
    void secondStartHandsOver();
    void separateFoldersRunSideBySide();
    void heldLockIsReported();
    void webServesNewestCapture_data();
    void webServesNewestCapture();
    void liveStreamEndsWithTheProgram();
    void threadsCarryTheirNames();
    void settingsAcrossRuns();
    void historyAcrossRuns();
    void brokenSettingsFile_data();
    void brokenSettingsFile();
    void unwritableHistoryFile();

    void headlessNeverHides_data();
    void headlessNeverHides();
    void stopRequests_data();
    void stopRequests();
    void unknownLanguageGoesOn_data();
    void unknownLanguageGoesOn();
    void unopenablePasswordKept();
    void firstCycleFindsItsFolder();
    void hiddenStartOnADisplay_data();
    void hiddenStartOnADisplay();
    void stopWhileAnErrorBoxWaits_data();
    void stopWhileAnErrorBoxWaits();
    void busyWebPortAtStart();
    void webLoginAndMetricsFromSettings();
    void stopDuringAStalledUpload_data();
    void stopDuringAStalledUpload();
    void fullArchiveDisk();

private:
    // A first run leaves the test pattern saved as the camera; the settings are then edited.
    void savedCamera(const Sandbox& sandbox,
                     const QList<std::tuple<QByteArray, QByteArray, QByteArray>>& edits = {});
};

void tst_EndToEnd::savedCamera(const Sandbox& sandbox,
                               const QList<std::tuple<QByteArray, QByteArray, QByteArray>>& edits)
{
    CHECKED(runOnce(sandbox));
    const QString iniPath = sandbox.home() + QStringLiteral("/pixamoor.ini");
    QByteArray ini = readAll(iniPath);
    QCOMPARE(value(ini, "Setup", QStringLiteral("Driver")), TestPatternDevice::description().toLatin1());
    for (const auto& [sectionName, key, newValue] : edits)
        ini = withKey(ini, sectionName, key, newValue);
    CHECKED(writeAll(iniPath, ini));
    QVERIFY(QFile::remove(sandbox.home() + QStringLiteral("/pixamoor.log")));
    // The next run's pictures are its own.
    QDir capture(sandbox.home() + QStringLiteral("/Capture"));
    for (const QString& name : capture.entryList(QDir::Files))
        QVERIFY(capture.remove(name));
}

void tst_EndToEnd::freshStart()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(runOnce(sandbox));

    const QByteArray ini = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
    QVERIFY(crLfOnly(ini));
    QCOMPARE(keyNames(section(ini, "Setup")), kSetupOrder);
    const QList<std::pair<QString, QByteArray>> defaults = {
        {"Freq", "10"},       {"Jpeg", "90"},     {"Preview", "1"},
        {"Image", "1"},       {"Vertical", "0"},  {"AutoHide", "0"},
        {"UseEnd", "0"},      {"EndImage", ""},   {"UseLimit", "1"},
        {"LimitSize", "500"}, {"AntiFlood", "0"}, {"ShowLog", "0"},
        {"AutoCheck", "3"},   {"Langue", ""},     {"Driver", TestPatternDevice::description().toLatin1()},
    };
    for (const auto& [key, expected] : defaults)
        QCOMPARE(value(ini, "Setup", key), expected);
    QVERIFY(!value(ini, "Setup", QStringLiteral("LastCheck")).isEmpty());
    QCOMPARE(keyNames(section(ini, "FTP")),
             QStringList({"Actif", "Host", "Port", "User", "Pass", "Path", "Passive", "Protocol",
                          "TrustedCert", "SafeReplace", "ArchivePath", "Endpoint", "Region", "Bucket",
                          "PathStyle", "CacheSeconds", "PublicRead", "TimelapsePath"}));
    QCOMPARE(value(ini, "FTP", QStringLiteral("Path")), QByteArray("capture.jpg"));
    QCOMPARE(value(ini, "FTP", QStringLiteral("Pass")), QByteArray());
    QCOMPARE(keyNames(section(ini, "Web")), QStringList({"Actif", "Port", "MaxConnections", "StreamFps",
                                                         "Https", "Certificate", "Key", "Users", "Metrics"}));
    QCOMPARE(value(ini, "Web", QStringLiteral("Https")), QByteArray("0"));
    QCOMPARE(value(ini, "Web", QStringLiteral("Users")), QByteArray());
    QCOMPARE(value(ini, "Web", QStringLiteral("Metrics")), QByteArray("1"));
    QVERIFY(value(ini, "Web", QStringLiteral("Port")).toInt() > 0); // a free one, given by the test
    QCOMPARE(value(ini, "Web", QStringLiteral("MaxConnections")), QByteArray("10000"));
    QCOMPARE(value(ini, "Web", QStringLiteral("StreamFps")), QByteArray("10"));
    QCOMPARE(section(ini, "Text").size(), 16);

    const QByteArray log = readAll(sandbox.home() + QStringLiteral("/pixamoor.log"));
    QVERIFY(crLfOnly(log));
    QVERIFY(log.contains("*** D\xe9"
                         "marrage de Pixamoor")); // Windows-1252, not UTF-8
    const QStringList messages = logMessages(log);
    QCOMPARE(messages.size(), 3);
    QVERIFY2(isStart(messages.at(0), kStartFR), qPrintable(messages.at(0)));
    QCOMPARE(messages.at(1), webEntry(kWebFR, sandbox));
    QCOMPARE(messages.at(2), kStopFR);
}

void tst_EndToEnd::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("stop");

    QTest::newRow("French system, -US")
        << "fr_FR.UTF-8" << QStringList{"-US"} << kStartUS << kWebUS << kStopUS;
    QTest::newRow("English system") << "en_US.UTF-8" << QStringList{} << kStartUS << kWebUS << kStopUS;
    QTest::newRow("English system, /fr")
        << "en_US.UTF-8" << QStringList{"/fr"} << kStartFR << kWebFR << kStopFR;
}

void tst_EndToEnd::language()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, arguments);
    QFETCH(QString, start);
    QFETCH(QString, web);
    QFETCH(QString, stop);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(runOnce(sandbox, arguments, lang));
    const QStringList messages = logMessages(readAll(sandbox.home() + QStringLiteral("/pixamoor.log")));
    QCOMPARE(messages.size(), 3);
    QVERIFY2(isStart(messages.at(0), start), qPrintable(messages.at(0)));
    QCOMPARE(messages.at(1), webEntry(web, sandbox));
    QCOMPARE(messages.at(2), stop);
    // A switch forces the language of this run only: it is not stored.
    QCOMPARE(
        value(readAll(sandbox.home() + QStringLiteral("/pixamoor.ini")), "Setup", QStringLiteral("Langue")),
        QByteArray());
}

void tst_EndToEnd::secondStartHandsOver()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Headless runs never hide: the first instance shows, connects the camera and starts its web
    // server before the second start knocks.
    Program first(sandbox, {QStringLiteral("-hide")});
    const QString log = first.file(QStringLiteral("pixamoor.log"));
    QTRY_VERIFY_WITH_TIMEOUT(!first.running() || readAll(log).contains("-- Activation serveur Web"),
                             kTimeout);
    QVERIFY(first.running());
    const QByteArray logBefore = readAll(log);
    const QByteArray iniBefore = readAll(first.file(QStringLiteral("pixamoor.ini")));

    Program second(sandbox);
    CHECKED(second.waitForEnd());
    QVERIFY(first.running());
    // The second start wrote nothing: no start entry of its own, no settings.
    QCOMPARE(readAll(log), logBefore);
    QCOMPARE(readAll(first.file(QStringLiteral("pixamoor.ini"))), iniBefore);

    CHECKED(first.waitUntilRunning()); // and lets the first show finish
    CHECKED(first.stop());
    const QByteArray ini = readAll(first.file(QStringLiteral("pixamoor.ini")));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Driver")), TestPatternDevice::description().toLatin1());
    const QStringList messages = logMessages(readAll(log));
    QCOMPARE(messages.size(), 3);
    QVERIFY(isStart(messages.at(0), kStartFR));
    QCOMPARE(messages.at(1), webEntry(kWebFR, sandbox));
    QCOMPARE(messages.at(2), kStopFR);
}

void tst_EndToEnd::separateFoldersRunSideBySide()
{
    // The two share the runtime folder that holds the lock: only the program folder differs.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Each serves pictures on a port of its own.
    for (const char* name : {"a", "b"}) {
        const QByteArray ini = "[Web]\r\nPort=" + QByteArray::number(freePort()) + "\r\n";
        QVERIFY(QDir().mkpath(sandbox.home(QString::fromLatin1(name))));
        CHECKED(writeAll(sandbox.home(QString::fromLatin1(name)) + QStringLiteral("/pixamoor.ini"), ini));
    }
    Program a(sandbox, {}, QStringLiteral("fr_FR.UTF-8"), QStringLiteral("a"));
    Program b(sandbox, {}, QStringLiteral("fr_FR.UTF-8"), QStringLiteral("b"));
    CHECKED(a.waitUntilRunning());
    CHECKED(b.waitUntilRunning());
    CHECKED(a.waitForCapture(a.file(QStringLiteral("Capture"))));
    CHECKED(b.waitForCapture(b.file(QStringLiteral("Capture"))));
    CHECKED(a.stop());
    QVERIFY(b.running());
    CHECKED(b.stop());
    for (const Program* p : {&a, &b}) {
        QVERIFY(QFile::exists(p->file(QStringLiteral("pixamoor.ini"))));
        QCOMPARE(logMessages(readAll(p->file(QStringLiteral("pixamoor.log")))).size(), 3);
    }
}

// Another user's program holds the lock and answers nothing: the start says so and ends, instead
// of ending silently.
void tst_EndToEnd::heldLockIsReported()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkpath(sandbox.home()));
    const SingleInstance probe(sandbox.home());
    QVERIFY(probe.lockPath().startsWith(sandbox.runtime() + u'/'));
    const int held =
        ::open(QFile::encodeName(probe.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    Program blocked(sandbox);
    const QByteArray settingsBefore = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
    CHECKED(blocked.waitForEnd(1));
    ::close(held);
    LoadLanguageTable(QStringLiteral("FR"));
    const QString text = MsgFmt(QStringLiteral("InstanceBlocked"), {probe.lockPath()});
    QVERIFY2(QString::fromLocal8Bit(blocked.errorOutput()).contains(text), blocked.errorOutput().constData());
    const QStringList messages = logMessages(readAll(sandbox.home() + QStringLiteral("/pixamoor.log")));
    QCOMPARE(messages, QStringList{text});
    // A start that cannot run saves nothing.
    QCOMPARE(readAll(sandbox.home() + QStringLiteral("/pixamoor.ini")), settingsBefore);
}

void tst_EndToEnd::webServesNewestCapture_data()
{
    QTest::addColumn<bool>("display");
    QTest::newRow("no display: no window") << false;
    QTest::newRow("on a display: with its window") << true;
}

void tst_EndToEnd::webServesNewestCapture()
{
    // The program publishes the same way whether a window is made or not.
    QFETCH(bool, display);
    std::unique_ptr<XDisplay> x;
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (display) {
        x = std::make_unique<XDisplay>();
        if (x->name().isEmpty())
            QSKIP("needs Xvfb, xwininfo and xprop");
        sandbox.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        sandbox.setEnv(QStringLiteral("DISPLAY"), x->name());
        sandbox.setEnv(QStringLiteral("PIXAMOOR_TRAY"), QStringLiteral("0"));
    } else {
        sandbox.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QString());
        sandbox.setEnv(QStringLiteral("DISPLAY"), QString());
    }
    sandbox.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());
    const int port = freePort();
    QVERIFY(QDir().mkpath(sandbox.home()));
    CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"),
                     "[Setup]\r\nAutoCheck=0\r\n[Web]\r\nPort=" + QByteArray::number(port) + "\r\n"));
    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));

    // A port scan first: connected, not a byte, gone. The server takes no notice.
    for (int i = 0; i < 3; ++i) {
        QTcpSocket scan;
        scan.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(scan.waitForConnected(kTimeout));
        scan.disconnectFromHost();
    }
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kTimeout));
    client.write("GET / HTTP/1.1\r\nHost: cam\r\n\r\n");
    QByteArray raw;
    while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(kTimeout))
        raw += client.readAll();
    raw += client.readAll();
    const qsizetype end = raw.indexOf("\r\n\r\n");
    QVERIFY2(end > 0, raw.left(200).constData());
    QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n"));
    QVERIFY(raw.left(end + 4).endsWith("\r\nConnection: close\r\n\r\n"));
    // The newest capture's bytes, as in its file.
    const QByteArray body = raw.mid(end + 4);
    QStringList matching;
    for (int slot = 1; slot <= 3; ++slot) {
        const QString name = QStringLiteral("Capture/Capture%1.jpg").arg(slot);
        if (readAll(program.file(name)) == body)
            matching << name;
    }
    QCOMPARE(matching.size(), 1);
    QVERIFY(program.running());
    CHECKED(program.stop());
    // The same history either way: the start, the server once the first camera is chosen, the
    // request, the stop.
    QStringList messages = logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QVERIFY2(messages.size() == 4, qPrintable(messages.join(u'|')));
    QVERIFY(messages.at(0).startsWith(QStringLiteral("*** Démarrage de Pixamoor ")));
    QCOMPARE(messages.at(1), QStringLiteral("-- Activation serveur Web %1 --").arg(port));
    QCOMPARE(messages.at(2), QStringLiteral("Image demandée"));
    QCOMPARE(messages.at(3), kStopFR);
}

void tst_EndToEnd::threadsCarryTheirNames()
{
    // ps, top and a debugger tell the program's threads apart by these names.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    const QString pid = QString::number(program.pid());
    for (const char* name : {"pxm-web-0", "pxm-record-0", "pxm-history", "pxm-upload", "pxm-encode"})
        QVERIFY2(threadNames(pid).contains(QLatin1String(name)), qPrintable(threadNames(pid).join(u' ')));
    CHECKED(program.stop());
}

void tst_EndToEnd::liveStreamEndsWithTheProgram()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const int port = freePort();
    QVERIFY(QDir().mkpath(sandbox.home()));
    CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"),
                     "[Text]\r\nHG=%t\r\nHG.Font=Arial,14,65535,G\r\nHG.Fond=255\r\n[Web]\r\nPort=" +
                         QByteArray::number(port) + "\r\n"));
    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kTimeout));
    client.write("GET /stream HTTP/1.1\r\nHost: cam\r\n\r\n");
    // The header, then whole parts of the camera's frames, each a JPEG with the corner's red box.
    QByteArray raw;
    int parts = 0;
    while (parts < 3 && client.waitForReadyRead(kTimeout)) {
        raw += client.readAll();
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        if (parts == 0 && raw.startsWith("HTTP/")) {
            QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; "));
            raw.remove(0, end + 4);
            continue;
        }
        const QByteArray head = raw.left(end);
        QVERIFY2(head.startsWith("--pixamoorframe\r\nContent-Type: image/jpeg\r\nContent-Length: "),
                 head.constData());
        const qsizetype length = head.mid(head.lastIndexOf(' ') + 1).toLongLong();
        if (raw.size() < end + 4 + length + 2)
            continue;
        const QImage frame = JpegCodec::decode(raw.mid(end + 4, length));
        QCOMPARE(frame.size(), QSize(640, 480));
        const QColor corner = frame.pixelColor(4, 4);
        QVERIFY2(corner.red() > 150 && corner.green() < 90 && corner.blue() < 90, qPrintable(corner.name()));
        raw.remove(0, end + 4 + length + 2);
        ++parts;
    }
    QCOMPARE(parts, 3);

    // An open stream does not hold up the program's normal end, and ends with it.
    CHECKED(program.stop());
    if (client.state() != QAbstractSocket::UnconnectedState)
        QVERIFY(client.waitForDisconnected(kTimeout));
}

void tst_EndToEnd::settingsAcrossRuns()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(runOnce(sandbox));
    const QString iniPath = sandbox.home() + QStringLiteral("/pixamoor.ini");
    QByteArray ini = readAll(iniPath);

    // Edited by hand: a hexadecimal period, a password in the older encoded form, the built-in
    // update address, and a capture folder of the user's.
    const QByteArray oldPass = '*' + QByteArray("s3cret!").toBase64();
    const QString elsewhere = sandbox.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const QByteArray pathLine = "PathCapture=" + elsewhere.toUtf8();
    QVERIFY(ini.contains("\r\nFreq=10\r\n"));
    ini.replace("\r\nFreq=10\r\n", "\r\nFreq=0x1E\r\n");
    QVERIFY(ini.contains("\r\nPass=\r\n"));
    ini.replace("\r\nPass=\r\n", "\r\nPass=" + oldPass + "\r\n");
    ini.replace("[Setup]\r\n",
                "[Setup]\r\nUrlUpdate=" + Settings::builtInUpdateUrl().toUtf8() + "\r\n" + pathLine + "\r\n");
    CHECKED(writeAll(iniPath, ini));
    QVERIFY(QDir(sandbox.home() + QStringLiteral("/Capture")).removeRecursively());

    {
        Program second(sandbox);
        CHECKED(second.waitUntilRunning());
        CHECKED(second.waitForCapture(elsewhere));
        CHECKED(second.stop());
    }
    QVERIFY(!QFile::exists(sandbox.home() + QStringLiteral("/Capture")));
    const QByteArray afterSecond = readAll(iniPath);
    QVERIFY(crLfOnly(afterSecond));
    QCOMPARE(value(afterSecond, "Setup", QStringLiteral("Freq")), QByteArray("30"));
    QVERIFY(!keyNames(section(afterSecond, "Setup")).contains(QStringLiteral("UrlUpdate")));
    QVERIFY(afterSecond.contains("\r\n" + pathLine + "\r\n"));
    const QByteArray pass = value(afterSecond, "FTP", QStringLiteral("Pass"));
    QVERIFY(!pass.isEmpty());
    QVERIFY(!pass.startsWith('*'));
    QVERIFY(pass.startsWith(QString::fromUtf16(PasswordVault::kMarker).toLatin1()));
    QVERIFY(!afterSecond.contains("s3cret!"));
    QVERIFY(!afterSecond.contains(oldPass));
    // The sealed password opens with the key the program keeps for this user.
    const std::optional<QByteArray> dataHome =
        qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
    qputenv("XDG_DATA_HOME", sandbox.data().toLocal8Bit());
    const QString revealed = PasswordVault::reveal(QString::fromLatin1(pass));
    const QFile::Permissions keyPermissions = QFile::permissions(PasswordVault::keyFilePath());
    if (dataHome)
        qputenv("XDG_DATA_HOME", *dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    QCOMPARE(revealed, QStringLiteral("s3cret!"));
    QCOMPARE(keyPermissions, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Nothing changed in between: the third run writes the same file back, sealed password included.
    QVERIFY(QFile::remove(elsewhere + QStringLiteral("/Capture1.jpg")));
    CHECKED(runOnce(sandbox, {}, QStringLiteral("fr_FR.UTF-8"), elsewhere));
    const QByteArray afterThird = readAll(iniPath);
    QCOMPARE(value(afterThird, "FTP", QStringLiteral("Pass")), pass);
    QCOMPARE(afterThird, afterSecond);
}

void tst_EndToEnd::historyAcrossRuns()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(runOnce(sandbox));
    CHECKED(runOnce(sandbox));
    const QByteArray log = readAll(sandbox.home() + QStringLiteral("/pixamoor.log"));
    QVERIFY(crLfOnly(log));
    const QStringList messages = logMessages(log);
    QCOMPARE(messages.size(), 6);
    QVERIFY2(isStart(messages.at(0), kStartFR), qPrintable(messages.at(0)));
    // The first run chooses the camera at its first show, and the web server starts then.
    QCOMPARE(messages.at(1), webEntry(kWebFR, sandbox));
    QCOMPARE(messages.at(2), kStopFR);
    // The second run connects the camera saved by the first while it reads the settings, which
    // starts the web server before the start entry.
    QCOMPARE(messages.at(3), webEntry(kWebFR, sandbox));
    QVERIFY2(isStart(messages.at(4), kStartFR), qPrintable(messages.at(4)));
    QCOMPARE(messages.at(5), kStopFR);
}

void tst_EndToEnd::brokenSettingsFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<bool>("saved");

    QTest::newRow("binary garbage") << false << true;
    QTest::newRow("a directory") << true << false;
}

void tst_EndToEnd::brokenSettingsFile()
{
    QFETCH(bool, directory);
    QFETCH(bool, saved);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString iniPath = sandbox.home() + QStringLiteral("/pixamoor.ini");
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + i / 13) & 0xFF)); // NUL, CR, LF, '[' and '=' among them
    QVERIFY(QDir().mkpath(directory ? iniPath : sandbox.home()));
    if (!directory)
        CHECKED(writeAll(iniPath, garbage));

    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    CHECKED(program.stop());

    const QByteArray errors = program.errorOutput();
    const QStringList messages = logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QVERIFY(!messages.isEmpty());
    QVERIFY2(isStart(messages.first(), kStartFR), qPrintable(messages.first()));
    QCOMPARE(messages.last(), kStopFR);
    if (saved) {
        // Read as lines the program does not own, the garbage takes nothing from the settings.
        QCOMPARE(value(readAll(iniPath), "Setup", QStringLiteral("Freq")), QByteArray("10"));
    } else {
        // Unreadable, so not saved: the user is told why, and the history holds the failure.
        QVERIFY(QFileInfo(iniPath).isDir());
        QVERIFY2(errors.contains(iniPath.toLocal8Bit()), errors.constData());
        // This run has the default web port, which another program may hold: the web entries
        // (started, or refused) are left out.
        QStringList entries = messages;
        entries.removeIf([](const QString& m) {
            return m.startsWith(QStringLiteral("-- ")) || m.contains(QStringLiteral(" VFW : "));
        });
        QCOMPARE(entries.size(), 3);
        QVERIFY2(entries.at(1).contains(QStringLiteral("pixamoor.ini")), qPrintable(entries.at(1)));
    }
}

void tst_EndToEnd::unwritableHistoryFile()
{
    // A history that cannot be written is reported and costs nothing else: the program starts,
    // publishes, keeps its settings and stops cleanly.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString logPath = sandbox.home() + QStringLiteral("/pixamoor.log");
    QVERIFY(QDir().mkpath(logPath));

    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    CHECKED(program.stop());

    QVERIFY(QFileInfo(logPath).isDir());
    QVERIFY2(program.errorOutput().contains(logPath.toLocal8Bit()), program.errorOutput().constData());
    QCOMPARE(value(readAll(program.file(QStringLiteral("pixamoor.ini"))), "Setup", QStringLiteral("Freq")),
             QByteArray("10"));
}

void tst_EndToEnd::headlessNeverHides_data()
{
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("autoHide");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("-hide, camera saved") << true << false << QStringList{"-hide"};
    QTest::newRow("AutoHide, camera saved") << true << true << QStringList{};
    QTest::newRow("-hide and AutoHide, camera saved") << true << true << QStringList{"/HIDE"};
    QTest::newRow("-hide, first start") << false << false << QStringList{"-hide"};
}

void tst_EndToEnd::headlessNeverHides()
{
    QFETCH(bool, camera);
    QFETCH(bool, autoHide);
    QFETCH(QStringList, arguments);

    // Nobody could bring a hidden window back: it shows, its first show chooses the camera when
    // none is saved, and capture runs.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (camera)
        CHECKED(savedCamera(sandbox, {{"Setup", "AutoHide", autoHide ? "1" : "0"}}));
    CHECKED(runOnce(sandbox, arguments));
    const QByteArray ini = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Driver")), TestPatternDevice::description().toLatin1());
    QCOMPARE(value(ini, "Setup", QStringLiteral("AutoHide")), QByteArray(autoHide ? "1" : "0"));
}

void tst_EndToEnd::stopRequests_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("moment");

    for (const auto& [signal, name] :
         {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        QTest::addRow("%s as main begins", name) << signal << "main";
        QTest::addRow("%s right after the start entry", name) << signal << "started";
        QTest::addRow("%s during the start-up error report", name) << signal << "error";
    }
}

void tst_EndToEnd::stopRequests()
{
    QFETCH(int, signal);
    QFETCH(QString, moment);

    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const bool error = moment == u"error";
    if (error) {
        // An unknown language table: its error box comes while the window is being created.
        QVERIFY(QDir().mkpath(sandbox.home()));
        CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"), "[Setup]\r\nLangue=DE\r\n"));
    }
    Program program(sandbox);
    const QString log = program.file(QStringLiteral("pixamoor.log"));
    if (moment == u"main")
        CHECKED(program.waitUntilMainRuns());
    else if (moment == u"started")
        QTRY_VERIFY_WITH_TIMEOUT(!program.running() || readAll(log).contains("*** D\xe9marrage"), kTimeout);
    else
        CHECKED(program.waitForErrorText("\"DE\""));
    CHECKED(program.stopWith(signal));

    // Closed the normal way: the settings saved, the stop recorded after the start.
    const QByteArray ini = readAll(program.file(QStringLiteral("pixamoor.ini")));
    QVERIFY(crLfOnly(ini));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Langue")), QByteArray(error ? "DE" : ""));
    const QStringList messages = lifeMessages(readAll(log));
    QCOMPARE(messages.size(), 2);
    // Without its table the history shows the messages' keys.
    QVERIFY2(error ? messages.at(0) == u"AppStart" : isStart(messages.at(0), kStartFR),
             qPrintable(messages.at(0)));
    QCOMPARE(messages.at(1), error ? QStringLiteral("AppStop") : kStopFR);
}

void tst_EndToEnd::unknownLanguageGoesOn_data()
{
    QTest::addColumn<QByteArray>("preview");
    QTest::newRow("live capture on") << QByteArray("1");
    QTest::newRow("live capture off") << QByteArray("0");
}

void tst_EndToEnd::unknownLanguageGoesOn()
{
    QFETCH(QByteArray, preview);

    // A hand-edited language is reported, and the rest of the settings still apply.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(savedCamera(sandbox, {{"Setup", "Langue", "DE"}, {"Setup", "Preview", preview}}));
    Program program(sandbox);
    CHECKED(program.waitForErrorText("\"DE\""));
    CHECKED(program.waitUntilRunning());
    if (preview == "1")
        CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    CHECKED(program.stop());

    const QByteArray ini = readAll(program.file(QStringLiteral("pixamoor.ini")));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Preview")), preview);
    QCOMPARE(value(ini, "Setup", QStringLiteral("Langue")), QByteArray("DE"));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Driver")), TestPatternDevice::description().toLatin1());
    // The saved camera was connected while the settings were read: the web server started then.
    const QStringList messages = logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QCOMPARE(messages, QStringList({"WEBEnable", "AppStart", "AppStop"}));
}

void tst_EndToEnd::unopenablePasswordKept()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Sealed by another user, or with a key file since lost: this user's key does not open it.
    const QTemporaryDir otherUser;
    QVERIFY(otherUser.isValid());
    const std::optional<QByteArray> ownData =
        qEnvironmentVariableIsSet("XDG_DATA_HOME") ? std::optional(qgetenv("XDG_DATA_HOME")) : std::nullopt;
    qputenv("XDG_DATA_HOME", otherUser.path().toLocal8Bit());
    const QByteArray sealed = PasswordVault::protect(QStringLiteral("s3cret!")).toLatin1();
    if (ownData)
        qputenv("XDG_DATA_HOME", *ownData);
    else
        qunsetenv("XDG_DATA_HOME");
    QVERIFY(sealed.startsWith(QString::fromUtf16(PasswordVault::kMarker).toLatin1()));

    CHECKED(savedCamera(sandbox, {{"FTP", "Pass", sealed}}));
    const QString keyFile = sandbox.data() + QStringLiteral("/pixamoor/pixamoor.key");
    for (int run = 1; run <= 2; ++run) {
        CHECKED(runOnce(sandbox));
        const QByteArray ini = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
        QCOMPARE(value(ini, "FTP", QStringLiteral("Pass")), sealed);
        // One entry each start, naming the key file the password did not open with.
        const QStringList messages = logMessages(readAll(sandbox.home() + QStringLiteral("/pixamoor.log")));
        const QStringList kept = messages.filter(QStringLiteral("mot de passe FTP"));
        QCOMPARE(kept.size(), run);
        QVERIFY2(kept.last().contains(keyFile), qPrintable(kept.last()));
    }
}

void tst_EndToEnd::firstCycleFindsItsFolder()
{
    // The saved camera runs its first cycle while the settings are read: the capture folder,
    // removed since the last run, is there for it. A long period leaves no second cycle.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    CHECKED(savedCamera(sandbox, {{"Setup", "Freq", "3600"}}));
    QVERIFY(QDir(sandbox.home() + QStringLiteral("/Capture")).removeRecursively());
    QVERIFY(QDir(sandbox.home() + QStringLiteral("/AutoSave")).removeRecursively());
    CHECKED(runOnce(sandbox));
    QVERIFY(QFileInfo(sandbox.home() + QStringLiteral("/AutoSave")).isDir());
    QVERIFY(!QFileInfo::exists(sandbox.home() + QStringLiteral("/Capture/Capture2.jpg")));
}

void tst_EndToEnd::hiddenStartOnADisplay_data()
{
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("autoHide");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("tray");
    QTest::addColumn<QString>("expected"); // "tray", "minimised" or "shown"

    QTest::newRow("-hide, camera, tray") << true << false << QStringList{"-hide"} << "1"
                                         << "tray";
    QTest::newRow("AutoHide, camera, tray") << true << true << QStringList{} << "1"
                                            << "tray";
    QTest::newRow("-hide, camera, no tray") << true << false << QStringList{"-hide"} << "0"
                                            << "minimised";
    QTest::newRow("AutoHide, camera, no tray") << true << true << QStringList{} << "0"
                                               << "minimised";
    QTest::newRow("-hide, no camera, tray") << false << false << QStringList{"-hide"} << "1"
                                            << "shown";
    QTest::newRow("-hide, no camera, no tray") << false << false << QStringList{"-hide"} << "0"
                                               << "shown";
    QTest::newRow("AutoHide, camera, the desktop asked") << true << true << QStringList{} << ""
                                                         << "minimised";
}

void tst_EndToEnd::hiddenStartOnADisplay()
{
    QFETCH(bool, camera);
    QFETCH(bool, autoHide);
    QFETCH(QStringList, arguments);
    QFETCH(QString, tray);
    QFETCH(QString, expected);

    // On a display, with the tray there or not (PIXAMOOR_TRAY), a hidden start always leaves the
    // window, or the tray icon, to come back by.
    const XDisplay display;
    if (display.name().isEmpty())
        QSKIP("needs Xvfb, xwininfo and xprop");
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (camera) {
        CHECKED(
            savedCamera(sandbox, {{"Setup", "AutoHide", autoHide ? "1" : "0"}, {"Setup", "AutoCheck", "0"}}));
    } else {
        QVERIFY(QDir().mkpath(sandbox.home()));
        CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"), "[Setup]\r\nAutoCheck=0\r\n"));
    }
    sandbox.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setEnv(QStringLiteral("DISPLAY"), display.name());
    sandbox.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());
    sandbox.setEnv(QStringLiteral("PIXAMOOR_TRAY"), tray.isEmpty() ? QString() : tray);

    Program program(sandbox, arguments);
    const QString caption = QStringLiteral("Pixamoor");
    if (expected == u"tray") {
        // Hidden while the window is made: the start entry comes when it already is.
        QTRY_VERIFY_WITH_TIMEOUT(
            !program.running() ||
                readAll(program.file(QStringLiteral("pixamoor.log"))).contains("*** D\xe9marrage"),
            kTimeout);
        QVERIFY(program.running());
        QVERIFY(!display.anyViewable(caption));
        // What the tray icon's click does, a second start does too: the window comes back.
        Program second(sandbox);
        CHECKED(second.waitForEnd());
        QTRY_VERIFY_WITH_TIMEOUT(display.anyViewable(caption), kTimeout);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!program.running() || display.anyViewable(caption), kTimeout);
        QVERIFY2(program.running(), program.errorOutput().constData());
        const QList<XDisplay::Window> windows = display.windows(caption);
        const bool iconic = std::any_of(windows.begin(), windows.end(),
                                        [](const XDisplay::Window& w) { return w.viewable && w.iconic; });
        QCOMPARE(iconic, expected == u"minimised");
    }
    // Shown, the first show chose the camera when none was saved: capture runs.
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    CHECKED(program.stop());
    QCOMPARE(value(readAll(program.file(QStringLiteral("pixamoor.ini"))), "Setup", QStringLiteral("Driver")),
             TestPatternDevice::description().toLatin1());
}

void tst_EndToEnd::stopWhileAnErrorBoxWaits_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_EndToEnd::stopWhileAnErrorBoxWaits()
{
    QFETCH(int, signal);

    // On a display the start-up error box waits for a person; a stop request closes it, and the
    // program, the normal way.
    const XDisplay display;
    if (display.name().isEmpty())
        QSKIP("needs Xvfb, xwininfo and xprop");
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(QDir().mkpath(sandbox.home()));
    CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"),
                     "[Setup]\r\nLangue=DE\r\nAutoCheck=0\r\n"));
    sandbox.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    sandbox.setEnv(QStringLiteral("DISPLAY"), display.name());
    sandbox.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());

    Program program(sandbox);
    // The box, captioned with the program's name, is up while the main window is being made.
    QTRY_VERIFY_WITH_TIMEOUT(!program.running() || display.anyViewable(QStringLiteral("Pixamoor")), kTimeout);
    QVERIFY(program.running());
    QVERIFY(readAll(program.file(QStringLiteral("pixamoor.log"))).isEmpty());
    CHECKED(program.stopWith(signal));

    const QStringList messages = lifeMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QCOMPARE(messages, QStringList({"AppStart", "AppStop"}));
    QCOMPARE(value(readAll(program.file(QStringLiteral("pixamoor.ini"))), "Setup", QStringLiteral("Langue")),
             QByteArray("DE"));
}

void tst_EndToEnd::busyWebPortAtStart()
{
    // Another program holds the web port when this one starts: capture goes on, the error is
    // recorded and told, the wish survives the run, and the server listens once the port is free.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const QByteArray port = QByteArray::number(squatter.serverPort());
    CHECKED(savedCamera(sandbox, {{"Setup", "Freq", "1"}, {"Web", "Port", port}}));
    Program program(sandbox);
    CHECKED(program.waitForErrorText("port " + port));
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));
    const auto log = [&program] {
        return logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    };
    const auto refused = [&port](const QString& m) {
        return m.contains(QStringLiteral(" VFW : ")) && m.contains(QString::fromLatin1(port));
    };
    const QStringList atStart = log();
    QCOMPARE(std::count_if(atStart.cbegin(), atStart.cend(), refused), 1);
    QVERIFY(
        !log().contains(QStringLiteral("-- Activation serveur Web %1 --").arg(QString::fromLatin1(port))));

    squatter.close();
    // The server tries again every 30 seconds.
    const auto answers = [&port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port.toInt()));
        if (!socket.waitForConnected(1000))
            return false;
        socket.write("GET / HTTP/1.1\r\n\r\n");
        QByteArray answer;
        while (!answer.contains("\r\n") && socket.waitForReadyRead(3000))
            answer += socket.readAll();
        return answer.startsWith("HTTP/1.1 200");
    };
    QTRY_VERIFY_WITH_TIMEOUT(!program.running() || answers(), 45000);
    QVERIFY(program.running());
    QTRY_VERIFY(
        log().contains(QStringLiteral("-- Activation serveur Web %1 --").arg(QString::fromLatin1(port))));
    CHECKED(program.stop());
    const QByteArray ini = readAll(sandbox.home() + QStringLiteral("/pixamoor.ini"));
    QCOMPARE(value(ini, "Web", QStringLiteral("Actif")), QByteArray("1"));
    QCOMPARE(value(ini, "Web", QStringLiteral("Port")), port);
}

void tst_EndToEnd::webLoginAndMetricsFromSettings()
{
    // Users and Metrics from the settings file: every path asks for the login, /metrics follows
    // the program's captures, and a bad entry of the list is told in the history.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QString());
    sandbox.setEnv(QStringLiteral("DISPLAY"), QString());
    sandbox.setEnv(QStringLiteral("WAYLAND_DISPLAY"), QString());
    const int port = freePort();
    const QByteArray hash = WebLogin::hashPassword(QStringLiteral("pw"));
    QVERIFY(!hash.isEmpty());
    QVERIFY(QDir().mkpath(sandbox.home()));
    CHECKED(writeAll(sandbox.home() + QStringLiteral("/pixamoor.ini"),
                     "[Setup]\r\nAutoCheck=0\r\nFreq=1\r\n[Web]\r\nPort=" + QByteArray::number(port) +
                         "\r\nUsers=anne:" + hash + " broken\r\n"));
    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    CHECKED(program.waitForCapture(program.file(QStringLiteral("Capture"))));

    const auto scrape = [port](const QStringList& login) {
        const Run run = runToEnd(QStringLiteral("/usr/bin/python3"),
                                 QStringList{QStringLiteral(PIXAMOOR_TESTS_DIR "/metrics_scrape.py"),
                                             QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)}
                                     << login,
                                 kTimeout);
        return QJsonDocument::fromJson(run.out).object();
    };
    const auto value = [](const QJsonObject& scraped, const char* name) {
        const QJsonValue v = scraped.value(QStringLiteral("samples")).toObject().value(QLatin1String(name));
        return v.isUndefined() ? -1.0 : v.toDouble();
    };
    QCOMPARE(scrape({}).value(QStringLiteral("status")).toInt(), 401);
    const QStringList login{QStringLiteral("anne"), QStringLiteral("pw")};
    const QJsonObject first = scrape(login);
    QCOMPARE(first.value(QStringLiteral("status")).toInt(), 200);
    QCOMPARE(value(first, "pixamoor_camera_connected{}"), 1.0);
    const double captures = value(first, "pixamoor_captures_total{}");
    QVERIFY(captures >= 1);
    QVERIFY(value(first, "pixamoor_last_picture_timestamp_seconds{}") > 1.7e9);
    QVERIFY(value(first, "pixamoor_history_entries_total{}") >= 2);
    // The next capture moves the count.
    QTRY_VERIFY_WITH_TIMEOUT(value(scrape(login), "pixamoor_captures_total{}") > captures, kTimeout);
    QVERIFY(program.running());
    CHECKED(program.stop());
    const QStringList messages = logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QVERIFY2(messages.contains(QStringLiteral("Utilisateurs web : entrée invalide ignorée : #2")),
             qPrintable(messages.join(u'|')));
    // Refused requests are no requests for the picture.
    QVERIFY(!messages.contains(QStringLiteral("Image demandée")));
}

void tst_EndToEnd::stopDuringAStalledUpload_data()
{
    QTest::addColumn<bool>("sftp");
    QTest::newRow("FTP, the final reply withheld") << false;
    QTest::newRow("SFTP, the data never acknowledged") << true;
}

void tst_EndToEnd::stopDuringAStalledUpload()
{
    // The server takes the picture's data and never says the transfer is complete: a stop request
    // ends the upload and the program within its ten seconds, the normal way.
    QFETCH(bool, sftp);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString root = sandbox.root() + QStringLiteral("/ftp");
    QVERIFY(QDir().mkpath(root));
    FtpTestServer ftp;
    SftpTestServer sftpServer;
    std::function<QStringList()> serverLog;
    QByteArray port;
    QString user;
    QString password;
    if (sftp) {
        SftpTestServer::Options account;
        account.stallWrites = true;
        QVERIFY(sftpServer.start(root, sandbox.root() + QStringLiteral("/sftp.log"), account));
        // The program's own known hosts, in a home of its own.
        const QString home = sandbox.root() + QStringLiteral("/user");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.ssh")));
        QFile known(home + QStringLiteral("/.ssh/known_hosts"));
        QVERIFY(known.open(QIODevice::WriteOnly));
        known.write(sftpServer.knownHostsLine().toUtf8() + '\n');
        known.close();
        sandbox.setEnv(QStringLiteral("HOME"), home);
        serverLog = [&sftpServer] { return sftpServer.log(); };
        port = QByteArray::number(sftpServer.port());
        user = account.user;
        password = account.password;
    } else {
        FtpTestServer::Options account;
        account.withhold226 = true;
        QVERIFY(ftp.start(root, sandbox.root() + QStringLiteral("/ftp.log"), account));
        serverLog = [&ftp] { return ftp.log(); };
        port = QByteArray::number(ftp.port());
        user = account.user;
        password = account.password;
    }
    CHECKED(savedCamera(sandbox, {{"Setup", "Freq", "1"},
                                  {"FTP", "Actif", "1"},
                                  {"FTP", "Protocol", sftp ? "SFTP" : "FTP"},
                                  {"FTP", "Host", "127.0.0.1"},
                                  {"FTP", "Port", port},
                                  {"FTP", "User", user.toLatin1()},
                                  {"FTP", "Pass", password.toLatin1()}}));
    const QString stalled = sftp ? QStringLiteral("WITHHELD WRITE") : QStringLiteral("WITHHELD 226");
    Program program(sandbox);
    CHECKED(program.waitUntilRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!program.running() || serverLog().contains(stalled), kTimeout);
    QVERIFY(program.running());

    QElapsedTimer took;
    took.start();
    CHECKED(program.stop());
    constexpr qint64 kStopBoundMs = 10000 * PIXAMOOR_TEST_SLOWDOWN;
    QVERIFY2(took.elapsed() < kStopBoundMs, qPrintable(QString::number(took.elapsed())));
    // The stop is recorded last; the cancelled upload adds no error of its own.
    const QStringList messages = logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))));
    QCOMPARE(messages.last(), kStopFR);
    QVERIFY2(messages.filter(QStringLiteral(" FTP : ")).isEmpty(), qPrintable(messages.join(u'|')));
}

void tst_EndToEnd::fullArchiveDisk()
{
    // The local archive's folder is a small file system with no room for a picture: the history
    // says so once, standard error too (no window shows it), and the capture keeps its period.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString archive = sandbox.root() + QStringLiteral("/archive");
    QVERIFY(QDir().mkpath(archive));
    // The file system is the program's own: mounted in a mount namespace of its own (as the root
    // of a user namespace when the test is not root), it goes with the program.
    const QStringList unshare{QStringLiteral("unshare"), QStringLiteral("--map-root-user"),
                              QStringLiteral("--mount")};
    const Run probe =
        runToEnd(unshare.first(), unshare.mid(1) + QStringList{QStringLiteral("true")}, kTimeout);
    if (!probe.finished || probe.exitCode != 0)
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: ") + QString::fromLocal8Bit(probe.err)));
    const QStringList launcher =
        unshare + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=16k tmpfs \"$0\" && exec \"$@\""),
                              archive};

    CHECKED(
        savedCamera(sandbox, {{"Setup", "Freq", "1"}, {"Setup", "ArchiveFolder", archive.toLocal8Bit()}}));
    Program program(sandbox, {}, QStringLiteral("fr_FR.UTF-8"), QStringLiteral("home"), launcher);
    CHECKED(program.waitUntilRunning());
    const auto archiveErrors = [&program, &archive] {
        return logMessages(readAll(program.file(QStringLiteral("pixamoor.log"))))
            .filter(QRegularExpression(QStringLiteral("^Erreur : .*") + QRegularExpression::escape(archive)));
    };
    QTRY_VERIFY_WITH_TIMEOUT(!program.running() || !archiveErrors().isEmpty(), kTimeout);
    QVERIFY2(program.running(), program.errorOutput().constData());
    const QString error = archiveErrors().first().mid(int(qstrlen("Erreur : ")));
    QTRY_VERIFY_WITH_TIMEOUT(
        !program.running() || QString::fromLocal8Bit(program.errorOutput()).contains(error), kTimeout);
    QVERIFY2(program.running(), program.errorOutput().constData());

    // Three more pictures, one a second, while every copy fails.
    const QDateTime told = QDateTime::currentDateTime();
    const auto allNewer = [&program, &told] {
        for (int slot = 1; slot <= 3; ++slot) {
            const QFileInfo jpg(program.file(QStringLiteral("Capture/Capture%1.jpg").arg(slot)));
            if (!jpg.exists() || jpg.lastModified() <= told)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!program.running() || allNewer(), 5000 * PIXAMOOR_TEST_SLOWDOWN);
    QVERIFY(program.running());
    QCOMPARE(archiveErrors().size(), 1);
    QCOMPARE(QString::fromLocal8Bit(program.errorOutput()).count(error), 1);
    CHECKED(program.stop());
}

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_end_to_end.moc"
