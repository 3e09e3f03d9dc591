// Starts the real program, headless, in a private program folder, and looks at what it leaves
// behind: capture files, settings file and history file.

#include "app/PasswordVault.h"
#include "app/Settings.h"
#include "imaging/TestPatternDevice.h"
#include "platform/SingleInstance.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {
constexpr int kTimeout = 20000;

// Runs a helper that reports through QVERIFY/QCOMPARE and leaves the test at its first failure.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

const QStringList kSetupOrder = {
    "Freq",      "Jpeg",     "Preview",   "Image",     "Vertical", "AutoHide",
    "UseEnd",    "EndImage", "Main.Left", "Main.Top",  "UseLimit", "LimitSize",
    "AntiFlood", "ShowLog",  "LastCheck", "AutoCheck", "Langue",   "Driver",
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

const QString kStartFR = QStringLiteral("*** Démarrage de Pixamoor ");
const QString kStopFR = QStringLiteral("*** Sortie de Pixamoor ***");
const QString kStartUS = QStringLiteral("*** Starting Pixamoor ");
const QString kStopUS = QStringLiteral("*** Stopping Pixamoor ***");
// The web server starts once the camera is connected, and is recorded only once it listens.
const QString kWebFR = QStringLiteral("-- Activation serveur Web 8080 --");
const QString kWebUS = QStringLiteral("-- Web server started on port 8080 --");

bool isStart(const QString& message, const QString& start)
{
    return message.startsWith(start) && message.endsWith(QStringLiteral(" ***"));
}

// The folders the program may touch, all inside one temporary folder: program folders (several
// may share the runtime folder, which holds the single-instance lock), data and runtime folders.
class Sandbox
{
public:
    Sandbox()
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home(const QString& name = QStringLiteral("home")) const { return root() + u'/' + name; }
    QString data() const { return root() + QStringLiteral("/data"); }
    QString runtime() const { return root() + QStringLiteral("/runtime"); }

    QProcessEnvironment environment(const QString& homeName, const QString& lang) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PIXAMOOR_HOME"), home(homeName));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("LC_ALL"), lang);
        env.remove(QStringLiteral("LANGUAGE"));
        return env;
    }

private:
    QTemporaryDir m_dir;
};

// One started program. Killed at the end of its scope if a failed test left it running.
class Program
{
public:
    Program(const Sandbox& sandbox, const QStringList& arguments = {},
            const QString& lang = QStringLiteral("fr_FR.UTF-8"),
            const QString& homeName = QStringLiteral("home"))
        : m_home(sandbox.home(homeName))
    {
        m_process.setProcessEnvironment(sandbox.environment(homeName, lang));
        m_process.setWorkingDirectory(sandbox.root());
        m_process.start(QStringLiteral(PIXAMOOR_EXECUTABLE), arguments);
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
    QByteArray errorOutput() { return m_process.readAllStandardError(); }

    // The event loop runs, with the signal handlers in place, once the program answers the
    // activation request of a second start; for a shown window that request changes nothing.
    void waitUntilRunning()
    {
        QVERIFY2(running(), qPrintable(m_process.errorString()));
        SingleInstance probe(m_home);
        QTRY_VERIFY_WITH_TIMEOUT(!running() || probe.activateRunning(1000), kTimeout);
        QVERIFY2(running(), m_process.readAllStandardError().constData());
    }

    void waitForCapture(const QString& folder)
    {
        const QString jpg = folder + QStringLiteral("/Capture1.jpg");
        QTRY_VERIFY_WITH_TIMEOUT(!running() || !QImage(jpg).isNull(), kTimeout);
        QVERIFY2(running(), m_process.readAllStandardError().constData());
        QVERIFY(!QImage(jpg).size().isEmpty());
    }

    // SIGTERM closes the window the normal way; the program must end on its own, with code 0.
    void stop()
    {
        QCOMPARE(::kill(pid_t(m_process.processId()), SIGTERM), 0);
        QVERIFY(m_process.waitForFinished(kTimeout));
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), 0);
    }

    // A start that must end by itself, without a signal.
    void waitForEnd()
    {
        QVERIFY(m_process.waitForFinished(kTimeout));
        QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_process.exitCode(), 0);
    }

private:
    QString m_home;
    QProcess m_process;
};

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
    void settingsAcrossRuns();
    void historyAcrossRuns();
    void brokenSettingsFile_data();
    void brokenSettingsFile();
    void unwritableHistoryFile();
};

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
             QStringList({"Actif", "Host", "Port", "User", "Pass", "Path", "Passive"}));
    QCOMPARE(value(ini, "FTP", QStringLiteral("Path")), QByteArray("capture.jpg"));
    QCOMPARE(value(ini, "FTP", QStringLiteral("Pass")), QByteArray());
    QCOMPARE(keyNames(section(ini, "Web")), QStringList({"Actif", "Port"}));
    QCOMPARE(value(ini, "Web", QStringLiteral("Port")), QByteArray("8080"));
    QCOMPARE(section(ini, "Text").size(), 16);

    const QByteArray log = readAll(sandbox.home() + QStringLiteral("/pixamoor.log"));
    QVERIFY(crLfOnly(log));
    QVERIFY(log.contains("*** D\xe9"
                         "marrage de Pixamoor")); // Windows-1252, not UTF-8
    const QStringList messages = logMessages(log);
    QCOMPARE(messages.size(), 3);
    QVERIFY2(isStart(messages.at(0), kStartFR), qPrintable(messages.at(0)));
    QCOMPARE(messages.at(1), kWebFR);
    QCOMPARE(messages.at(2), kStopFR);
}

void tst_EndToEnd::language_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("stop");

    QTest::newRow("French system, -US") << "fr_FR.UTF-8" << QStringList{"-US"} << kStartUS << kWebUS << kStopUS;
    QTest::newRow("English system") << "en_US.UTF-8" << QStringList{} << kStartUS << kWebUS << kStopUS;
    QTest::newRow("English system, /fr") << "en_US.UTF-8" << QStringList{"/fr"} << kStartFR << kWebFR << kStopFR;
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
    QCOMPARE(messages.at(1), web);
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
    // Started hidden with no camera chosen yet, the first instance connects the camera only at
    // its first show; the camera it saves at exit shows that the second start brought it forward.
    Program first(sandbox, {QStringLiteral("-hide")});
    const QString log = first.file(QStringLiteral("pixamoor.log"));
    QTRY_VERIFY_WITH_TIMEOUT(!first.running() || !readAll(log).isEmpty(), kTimeout);
    QVERIFY(first.running());
    const QByteArray logBefore = readAll(log);

    Program second(sandbox);
    CHECKED(second.waitForEnd());
    QVERIFY(first.running());
    // The second start wrote nothing: no start entry of its own, no settings file.
    QCOMPARE(readAll(log), logBefore);
    QVERIFY(!QFile::exists(first.file(QStringLiteral("pixamoor.ini"))));

    CHECKED(first.waitUntilRunning()); // and lets the first show finish
    CHECKED(first.stop());
    const QByteArray ini = readAll(first.file(QStringLiteral("pixamoor.ini")));
    QCOMPARE(value(ini, "Setup", QStringLiteral("Driver")), TestPatternDevice::description().toLatin1());
    const QStringList messages = logMessages(readAll(log));
    QCOMPARE(messages.size(), 3);
    QVERIFY(isStart(messages.at(0), kStartFR));
    QCOMPARE(messages.at(1), kWebFR);
    QCOMPARE(messages.at(2), kStopFR);
}

void tst_EndToEnd::separateFoldersRunSideBySide()
{
    // The two share the runtime folder that holds the lock: only the program folder differs.
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    // Each serves pictures on a port of its own.
    for (const char* name : {"a", "b"}) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
        const QByteArray ini = "[Web]\r\nPort=" + QByteArray::number(probe.serverPort()) + "\r\n";
        probe.close();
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
    QCOMPARE(messages.at(1), kWebFR);
    QCOMPARE(messages.at(2), kStopFR);
    // The second run connects the camera saved by the first while it reads the settings, which
    // starts the web server before the start entry.
    QCOMPARE(messages.at(3), kWebFR);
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
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages.at(1), kWebFR);
        QVERIFY2(messages.at(2).contains(QStringLiteral("pixamoor.ini")), qPrintable(messages.at(2)));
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

QTEST_GUILESS_MAIN(tst_EndToEnd)
#include "tst_end_to_end.moc"
