// Installs the build into a temporary prefix as `cmake --install` does for a user, and looks at
// what lands there: every file, each checked by the tool its format has, the icon found through
// the icon theme, and the installed program run from there.

#include "ChildProcess.h"
#include "FreePort.h"
#include "InstalledFiles.h"
#include "ReadAll.h"
#include "TestMain.h"
#include "platform/VersionInfo.h"
#include "platform/Win1252.h"
#include "platform/gui/AppIcons.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {
constexpr int kTimeout = 60000 * PIXAMOOR_TEST_SLOWDOWN;
// The largest mean difference of two renderings of the one drawing; a grey lens instead of the
// green one already makes 2.7.
constexpr double kSameDrawing = 1.0;

Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return runToEnd(program, arguments, kTimeout, env);
}

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The switches and variables the help names in its left column.
QStringList helpNames(const QString& help)
{
    static const QRegularExpression name(QStringLiteral("--?[A-Za-z]+|[A-Z_]{4,}"));
    QStringList names;
    for (const QString& line : help.split(u'\n')) {
        if (!line.startsWith(QStringLiteral("  ")))
            continue;
        for (auto it = name.globalMatch(line.left(18)); it.hasNext();)
            names << it.next().captured();
    }
    return names;
}

// The keys of a desktop entry or a unit file, whatever their group.
QMultiMap<QString, QString> keyFile(const QByteArray& bytes)
{
    QMultiMap<QString, QString> keys;
    for (const QByteArray& line : bytes.split('\n')) {
        const auto eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return keys;
}

QImage drawn(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AppIcons::paint(AppIcons::kApplication, painter, size);
    return image;
}

// The mean difference of two pictures of one size, per channel, 0 to 255.
double difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileAndNothingElse();
    void desktopEntry();
    void metainfo();
    void manualPage();
    void iconFiles_data();
    void iconFiles();
    void iconResolvesThroughTheTheme();
    void systemdUnit();
    void installedVersion();
    void installedRunsHeadless_data();
    void installedRunsHeadless();
    void windowMatchesTheMenuEntry();

private:
    QString file(const QString& relative) const { return m_prefix.path() + u'/' + relative; }
    // A private folder tree for one run of the installed program, with its settings written.
    QProcessEnvironment sandbox(const QString& root, const QString& programFolder);

    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const Run install =
        run(QStringLiteral(CMAKE_COMMAND), {"--install", PIXAMOOR_BUILD_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(install.finished && install.exitCode == 0, install.out + install.err);
}

void TestInstall::everyFileAndNothingElse()
{
    QStringList found;
    for (QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        found << QDir(m_prefix.path()).relativeFilePath(it.next());
    found.sort();
    QCOMPARE(found, installedFiles());
    for (const QString& f : installedFiles())
        QVERIFY2(QFileInfo(file(f)).size() > 0, qPrintable(f));
    QVERIFY(QFileInfo(file(QStringLiteral("bin/pixamoor"))).isExecutable());
}

void TestInstall::desktopEntry()
{
    const QString path = file(QStringLiteral("share/applications/pixamoor.desktop"));
    const QString validate = tool("desktop-file-validate");
    QVERIFY2(!validate.isEmpty(), "desktop-file-validate is missing: run scripts/install-deps");
    const Run checked = run(validate, {path});
    // Hints (two main categories, as the menu wants them) are no fault.
    const QString report = QString::fromUtf8(checked.out + checked.err);
    QVERIFY2(checked.exitCode == 0 && !report.contains(QStringLiteral("error:")) &&
                 !report.contains(QStringLiteral("warning:")),
             qPrintable(report));

    const QMultiMap<QString, QString> keys = keyFile(readAll(path));
    QCOMPARE(keys.value("Exec"), QStringLiteral("pixamoor"));
    QCOMPARE(keys.value("Icon"), QStringLiteral("pixamoor"));
    QCOMPARE(keys.value("Categories"), QStringLiteral("AudioVideo;Video;Network;"));
    // The class of the windows, as Qt names it after the application's name.
    QCOMPARE(keys.value("StartupWMClass"), QStringLiteral("Pixamoor"));
    for (const char* key : {"Name", "GenericName", "Comment"}) {
        QVERIFY2(!keys.value(QLatin1String(key)).isEmpty(), key);
        QVERIFY2(!keys.value(QLatin1String(key) + QLatin1String("[fr]")).isEmpty(), key);
    }
    QVERIFY(keys.value("Comment") != keys.value("Comment[fr]"));
}

void TestInstall::metainfo()
{
    const QString path = file(QStringLiteral("share/metainfo/pixamoor.metainfo.xml"));
    const QString appstream = tool("appstreamcli");
    QVERIFY2(!appstream.isEmpty(), "appstreamcli is missing: run scripts/install-deps");
    const Run checked = run(appstream, {"validate", "--no-net", path});
    QVERIFY2(checked.finished && checked.exitCode == 0, checked.out + checked.err);

    const QString xml = QString::fromUtf8(readAll(path));
    QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">pixamoor.desktop</launchable>")));
    static const QRegularExpression release(
        QStringLiteral("<release version=\"([^\"]+)\" date=\"\\d{4}-\\d\\d-\\d\\d\""));
    QCOMPARE(release.match(xml).captured(1), VersionInfo::plainVersion());
    static const QRegularExpression caption(QStringLiteral("<caption>[^<]+</caption>"));
    QVERIFY(caption.match(xml).hasMatch());
    QVERIFY(xml.contains(QStringLiteral("<binary>pixamoor</binary>")));
}

void TestInstall::manualPage()
{
    const QString path = file(QStringLiteral("share/man/man1/pixamoor.1"));
    const QString groff = tool("groff");
    QVERIFY2(!groff.isEmpty(), "groff is missing: run scripts/install-deps");
    // Every warning on: a broken request shows here.
    const Run checked = run(groff, {"-man", "-Tutf8", "-ww", "-z", path});
    QVERIFY2(checked.exitCode == 0 && checked.err.isEmpty(), checked.err);

    QString page = QString::fromUtf8(readAll(path));
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(page.startsWith(QStringLiteral(".TH PIXAMOOR 1 ")));
    QVERIFY(page.section(u'\n', 0, 0).contains(VersionInfo::plainVersion()));
    for (const char* section : {"SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "SIGNALS"})
        QVERIFY2(page.contains(QStringLiteral(".SH ") + QLatin1String(section)), section);
    // Every switch and variable the program's own help names is in the page.
    const Run help = run(file(QStringLiteral("bin/pixamoor")), {"--help"});
    QCOMPARE(help.exitCode, 0);
    const QStringList names = helpNames(QString::fromLocal8Bit(help.out));
    QCOMPARE(names, QStringList({"-hide", "-unlocalize", "-FR", "-US", "-h", "--help", "--version",
                                 "--timelapse", "PIXAMOOR_HOME", "PIXAMOOR_TRAY"}));
    for (const QString& name : names)
        QVERIFY2(page.contains(name), qPrintable(name));
}

void TestInstall::iconFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("size");
    for (const int size : iconSizes())
        QTest::addRow("%d", size) << QStringLiteral("share/icons/hicolor/%1x%1/apps/pixamoor.png").arg(size)
                                  << size;
    QTest::addRow("scalable") << QStringLiteral("share/icons/hicolor/scalable/apps/pixamoor.svg") << 24;
}

void TestInstall::iconFiles()
{
    QFETCH(QString, path);
    QFETCH(int, size);
    QImage image(file(path));
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    // The program's own drawing, not a stand-in.
    QVERIFY2(difference(image, drawn(size)) < kSameDrawing,
             qPrintable(QString::number(difference(image, drawn(size)))));
}

void TestInstall::iconResolvesThroughTheTheme()
{
    // The lookup a desktop does: the menu entry found among the data folders, its Icon key
    // looked up in the hicolor theme of those folders.
    QTemporaryDir home;
    const auto restore = qScopeGuard([] {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    });
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_DIRS",
            QFile::encodeName(file(QStringLiteral("share")) + QStringLiteral(":/usr/share")));
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "pixamoor.desktop");
    QCOMPARE(entry, file(QStringLiteral("share/applications/pixamoor.desktop")));
    const QString iconName = keyFile(readAll(entry)).value("Icon");

    QStringList searchPaths;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        searchPaths << data + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QVERIFY2(QIcon::hasThemeIcon(iconName), qPrintable(searchPaths.join(u' ')));
    const QIcon icon = QIcon::fromTheme(iconName);
    QCOMPARE(icon.name(), iconName);
    for (const int size : {16, 48, 256}) {
        const QImage shown = icon.pixmap(size, size).toImage();
        QCOMPARE(shown.size(), QSize(size, size));
        QVERIFY2(difference(shown, drawn(size)) < kSameDrawing, qPrintable(QString::number(size)));
    }
}

void TestInstall::systemdUnit()
{
    const QString path = file(QStringLiteral("lib/systemd/user/pixamoor.service"));
    const QMultiMap<QString, QString> keys = keyFile(readAll(path));
    QCOMPARE(keys.value("ExecStart"), file(QStringLiteral("bin/pixamoor")));
    QVERIFY(keys.values("Environment").contains(QStringLiteral("QT_QPA_PLATFORM=offscreen")));
    QCOMPARE(keys.value("KillSignal"), QStringLiteral("SIGTERM"));
    QCOMPARE(keys.value("Restart"), QStringLiteral("on-failure"));
    QCOMPARE(keys.value("WantedBy"), QStringLiteral("default.target"));

    const QString analyze = tool("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed: the unit is not verified");
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The manual page is the prefix's, which man does not search.
    const Run checked = run(analyze, {"--user", "--man=no", "verify", path}, env);
    // It reports a unit's faults on standard error, also when it ends with 0.
    QVERIFY2(checked.finished && checked.exitCode == 0 && !checked.err.contains("pixamoor"), checked.err);
}

void TestInstall::installedVersion()
{
    const Run version = run(file(QStringLiteral("bin/pixamoor")), {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(version.out),
             QStringLiteral("pixamoor %1\n").arg(VersionInfo::plainVersion()));
    QVERIFY(version.err.isEmpty());
}

QProcessEnvironment TestInstall::sandbox(const QString& root, const QString& programFolder)
{
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(programFolder);
    QFile ini(programFolder + QStringLiteral("/pixamoor.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Setup]\r\nAutoCheck=0\r\n[Web]\r\nPort=" + QByteArray::number(freePort()) + "\r\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PIXAMOOR_HOME"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    return env;
}

void TestInstall::installedRunsHeadless_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("writable");
    QTest::newRow("installed: files in the data folder") << true << true;
    QTest::newRow("bare copy: files beside it") << false << true;
    QTest::newRow("bare copy in a folder it cannot write: data folder") << false << false;
}

void TestInstall::installedRunsHeadless()
{
    QFETCH(bool, installed);
    QFETCH(bool, writable);
    if (!writable && ::geteuid() == 0)
        QSKIP("Root writes into any folder: the installed case above covers root.");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    const QString portable = root + QStringLiteral("/portable");
    QString program = file(QStringLiteral("bin/pixamoor"));
    if (!installed) {
        QVERIFY(QDir().mkpath(portable));
        QVERIFY(QFile::copy(program, portable + QStringLiteral("/pixamoor")));
        program = portable + QStringLiteral("/pixamoor");
    }
    const auto writableAgain = qScopeGuard([&portable] {
        QFile::setPermissions(portable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (!writable)
        QVERIFY(QFile::setPermissions(portable, QFile::ReadOwner | QFile::ExeOwner));
    const bool beside = !installed && writable;
    const QString dataFolder = root + QStringLiteral("/data/pixamoor");
    const QString programFolder = beside ? portable : dataFolder;
    // A user's session without a display: the program picks the headless platform itself.
    const QProcessEnvironment env = sandbox(root, programFolder);
    QVERIFY(QFileInfo::exists(programFolder + QStringLiteral("/pixamoor.ini")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root);
    p.start(program, {});
    QVERIFY2(p.waitForStarted(kTimeout), qPrintable(p.errorString()));
    const auto stopAnyway = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kTimeout);
        }
    });

    const QString capture = programFolder + QStringLiteral("/Capture/Capture1.jpg");
    QTRY_VERIFY_WITH_TIMEOUT(p.state() != QProcess::Running || !QImage(capture).isNull(), kTimeout);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(kTimeout));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QString log = Win1252::decode(readAll(programFolder + QStringLiteral("/pixamoor.log")));
    QVERIFY2(log.contains(QStringLiteral("*** Starting Pixamoor %1").arg(VersionInfo::plainVersion())),
             qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("*** Stopping Pixamoor ***")));
    QVERIFY(readAll(programFolder + QStringLiteral("/pixamoor.ini")).contains("\r\nFreq="));
    // Nothing at all lands beside an installed program; beside a bare copy, its own files.
    const QDir programDir(QFileInfo(program).path());
    if (beside) {
        QCOMPARE(programDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"AutoSave", "Capture", "pixamoor", "pixamoor.ini", "pixamoor.log"}));
        QVERIFY(!QFileInfo::exists(dataFolder + QStringLiteral("/pixamoor.ini")));
    } else {
        QCOMPARE(programDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"pixamoor"});
    }
}

void TestInstall::windowMatchesTheMenuEntry()
{
    // On an X server of the test's own, the window the menu entry starts must be the one the
    // entry's StartupWMClass names, and carry the program's icon.
    const QString xvfb = tool("Xvfb");
    const QString xprop = tool("xprop");
    const QString xwininfo = tool("xwininfo");
    QVERIFY2(!xvfb.isEmpty() && !xprop.isEmpty() && !xwininfo.isEmpty(),
             "Xvfb, xprop or xwininfo is missing: run scripts/install-deps");
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY(server.waitForStarted(kTimeout));
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(kTimeout);
    });
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(kTimeout))
        number += server.readAllStandardOutput();
    QVERIFY2(!number.trimmed().isEmpty(), server.readAllStandardError().constData());
    const QString display = u':' + QString::fromLatin1(number.trimmed());

    QTemporaryDir folder;
    QProcessEnvironment env = sandbox(folder.path(), folder.path() + QStringLiteral("/data/pixamoor"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("PIXAMOOR_TRAY"), QStringLiteral("0"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(file(QStringLiteral("bin/pixamoor")), {});
    QVERIFY(program.waitForStarted(kTimeout));
    const auto stopProgram = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(kTimeout);
        }
    });

    const auto x = [&display](const QString& tool, const QStringList& arguments) {
        return QString::fromLocal8Bit(run(tool, QStringList{"-display", display} + arguments).out);
    };
    // The main window, by its caption, once it is mapped with its properties set.
    static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"Pixamoor\":"),
                                         QRegularExpression::MultilineOption);
    QString window;
    const auto found = [&] {
        for (auto it = line.globalMatch(x(xwininfo, {"-root", "-tree"})); it.hasNext();) {
            const QString id = it.next().captured(1);
            if (x(xwininfo, {"-id", id}).contains(QStringLiteral("IsViewable"))) {
                window = id;
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(program.state() != QProcess::Running || found(), kTimeout);
    QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());

    const QString wmClass = x(xprop, {"-id", window, "WM_CLASS"});
    const QString expected = keyFile(readAll(file(QStringLiteral("share/applications/pixamoor.desktop"))))
                                 .value(QStringLiteral("StartupWMClass"));
    QVERIFY2(wmClass.trimmed().endsWith(QStringLiteral(", \"%1\"").arg(expected)), qPrintable(wmClass));
    const QString icon = x(xprop, {"-id", window, "_NET_WM_ICON"});
    QVERIFY2(icon.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = ")), qPrintable(icon.left(200)));

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(kTimeout));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

PIXAMOOR_TEST_MAIN(TestInstall)
#include "tst_install.moc"
