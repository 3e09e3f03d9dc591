// Installs the build into a temporary prefix as `cmake --install` does for a user, and looks at
// what lands there: every file, each checked by the tool its format has, the icon found through
// the icon theme, and the installed program run from there.

#include "ChildProcess.h"
#include "FreePort.h"
#include "FtpTestServer.h"
#include "InstalledFiles.h"
#include "ReadAll.h"
#include "TestMain.h"
#include "platform/VersionInfo.h"
#include "platform/Win1252.h"
#include "platform/gui/AppIcons.h"

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// Sixty seconds for each wait, multiplied by PIXAMOOR_TEST_SLOWDOWN; every child run, start wait
// and QTRY wait in this file uses it.
constexpr int kTimeout = 60000 * PIXAMOOR_TEST_SLOWDOWN;
// The largest mean difference of two renderings of the one drawing; a grey lens instead of the
// green one already makes 2.7.
constexpr double kSameDrawing = 1.0;
// prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN): Linux 6.3, newer than the system's headers here.
constexpr int kSetMdwe = 65;
// The flag of that prctl that refuses making memory executable, the kernel's form of the unit's
// ban.
constexpr unsigned long kRefuseExecGain = 1;
// What a child ends with when the kernel does not know that prctl.
constexpr int kNoMdwe = 97;

// Every child program here goes through this, with the shared timeout and, unless given, the
// test's own environment.
Run run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return runToEnd(program, arguments, kTimeout, env);
}

// Full path of a program on PATH, or an empty string when none is found; each caller fails or
// skips on empty.
QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// The switches and variables the help names in its left column.
QStringList helpNames(const QString& help)
{
    // A switch is one or two dashes and letters, and a variable is four or more capitals or
    // underscores. For example, "  -h, --help" yields -h and --help, and PIXAMOOR_HOME is taken as
    // a variable.
    static const QRegularExpression name(QStringLiteral("--?[A-Za-z]+|[A-Z_]{4,}"));
    QStringList names;
    for (const QString& line : help.split(u'\n')) {
        // Only indented lines are entries, and only their first 18 characters, the left column,
        // are searched, so names cited in the descriptions are not counted.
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
        // A line with '=' at its start, a line with no '=' at all, comments and group headers are
        // skipped. Neither side is trimmed. A key repeated in several groups keeps every value,
        // and QMultiMap::value returns the one inserted last.
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return keys;
}

// Renders the application icon with the program's own painting code on a transparent square; the
// installed icons are compared against this picture.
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
    // Pictures of different sizes count as wholly different, the largest mean there is.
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
    // The sum covers four channels of every pixel. For example, two 2x2 pictures that differ by 8
    // in one channel of one pixel give 8 / 16 = 0.5.
    return sum / (4.0 * x.width() * x.height());
}

// The unit's specifiers that name folders, as the user's manager expands them.
QString expanded(QString value, const QString& home, const QString& runtime)
{
    // Only %h and %t are replaced; any other specifier stays as written.
    return value.replace(QStringLiteral("%h"), home).replace(QStringLiteral("%t"), runtime);
}

// A path given to ReadWritePaths=, without the "-" that lets it be missing.
QString withoutDash(const QString& path)
{
    return path.startsWith(u'-') ? path.mid(1) : path;
}

bool inside(const QString& path, const QString& folder)
{
    // True for the folder itself or anything under it; the appended '/' keeps /tmpx from counting
    // as inside /tmp.
    return path == folder || path.startsWith(folder + u'/');
}

// The system call groups systemd knows ("@basic-io"...), each with its calls and groups.
QHash<QString, QStringList> syscallGroups(const QByteArray& listing)
{
    QHash<QString, QStringList> groups;
    QString group;
    // A line starting with '@' opens a group. Lines indented by four spaces that are not comments
    // are its members, each a call or a nested group. Any unindented line ends the group, while
    // lines indented in some other way leave it open.
    for (const QByteArray& raw : listing.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'@'))
            group = line.trimmed();
        else if (!group.isEmpty() && line.startsWith(QStringLiteral("    ")) &&
                 !line.trimmed().startsWith(u'#'))
            groups[group] << line.trimmed();
        else if (!line.startsWith(u' '))
            group.clear();
    }
    return groups;
}

// Expands a name to a set of calls: a plain name stands for itself, a group is the union of its
// members, expanded recursively, and an unknown group gives an empty set.
QSet<QString> syscalls(const QHash<QString, QStringList>& groups, const QString& name)
{
    if (!name.startsWith(u'@'))
        return {name};
    QSet<QString> calls;
    for (const QString& member : groups.value(name))
        calls |= syscalls(groups, member);
    return calls;
}
} // namespace

// The slots inspect the single install that initTestCase makes under m_prefix; the confined
// service test also makes a second install of its own.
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
    void systemdUnitConfined();
    void confinementLeavesWhatTheProgramWrites();
    void confinedServicePublishes();
    void systemCallsWithinTheFilter_data();
    void systemCallsWithinTheFilter();
    void installedVersion();
    void installedRunsHeadless_data();
    void installedRunsHeadless();
    void windowMatchesTheMenuEntry();

private:
    // Absolute path of a file under the install prefix, given relative as installedFiles() lists
    // it.
    QString file(const QString& relative) const { return m_prefix.path() + u'/' + relative; }
    // A private folder tree for one run of the installed program, with its settings written.
    QProcessEnvironment sandbox(const QString& root, const QString& programFolder);
    // The [Service] keys of the installed unit, in order.
    QList<QPair<QString, QString>> serviceKeys() const;

    // The install lives here until the test object is destroyed, when the folder and everything in
    // it are removed.
    QTemporaryDir m_prefix;
};

// Installs once before any test. If this fails, Qt runs none of the tests, so a broken install
// shows as one failure.
void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const Run install =
        run(QStringLiteral(CMAKE_COMMAND), {"--install", PIXAMOOR_BUILD_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(install.finished && install.exitCode == 0, install.out + install.err);
}

// Sorted relative paths of every file, hidden ones included, must equal the expected list, so a
// missing file and an unexpected one both fail; each file must also be non-empty, and the program
// executable.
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
    // Each text the menu shows must exist both untranslated and in French, and the two comments
    // must differ, so an untranslated copy under the French key fails.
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
    // The first release must carry the plain version and a date in the form four digits, two, two.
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
    // groff writes a hyphen as \-; undoing that lets switches be found as the help prints them.
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(page.startsWith(QStringLiteral(".TH PIXAMOOR 1 ")));
    // The .TH line, the page's first, must carry the version.
    QVERIFY(page.section(u'\n', 0, 0).contains(VersionInfo::plainVersion()));
    for (const char* section : {"SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "SIGNALS"})
        QVERIFY2(page.contains(QStringLiteral(".SH ") + QLatin1String(section)), section);
    // Every switch and variable the program's own help names is in the page.
    const Run help = run(file(QStringLiteral("bin/pixamoor")), {"--help"});
    QCOMPARE(help.exitCode, 0);
    const QStringList names = helpNames(QString::fromLocal8Bit(help.out));
    // The list is exact and ordered, so a new switch in the help fails here until this list and
    // the page both name it.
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
    // The SVG must load at 24 by 24 pixels and match the drawing at that size.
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
    // The guard unsets both variables on any exit from the test, a failed check included.
    const auto restore = qScopeGuard([] {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    });
    // An empty home of its own keeps the user's own data folder out of the lookup.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_DIRS",
            QFile::encodeName(file(QStringLiteral("share")) + QStringLiteral(":/usr/share")));
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "pixamoor.desktop");
    QCOMPARE(entry, file(QStringLiteral("share/applications/pixamoor.desktop")));
    const QString iconName = keyFile(readAll(entry)).value("Icon");

    QStringList searchPaths;
    // The icon search paths come from the same data folders, XDG_DATA_HOME first, so the theme
    // lookup sees the prefix's hicolor folder.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        searchPaths << data + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QVERIFY2(QIcon::hasThemeIcon(iconName), qPrintable(searchPaths.join(u' ')));
    const QIcon icon = QIcon::fromTheme(iconName);
    QCOMPARE(icon.name(), iconName);
    // Three renderings at different sizes, each checked against the program's drawing at that
    // size.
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
    // systemd-analyze --user is given an empty temporary runtime folder, so the check does not
    // depend on the session's own.
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The manual page is the prefix's, which man does not search.
    const Run checked = run(analyze, {"--user", "--man=no", "verify", path}, env);
    // It reports a unit's faults on standard error, also when it ends with 0.
    QVERIFY2(checked.finished && checked.exitCode == 0 && !checked.err.contains("pixamoor"), checked.err);
}

// A header line decides whether the lines after it belong to [Service]. key=value lines inside it
// are kept in file order with duplicates, which keyFile would not preserve.
QList<QPair<QString, QString>> TestInstall::serviceKeys() const
{
    QList<QPair<QString, QString>> keys;
    bool service = false;
    for (const QByteArray& raw :
         readAll(file(QStringLiteral("lib/systemd/user/pixamoor.service"))).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            service = line == QLatin1String("[Service]");
        const auto eq = line.indexOf(u'=');
        if (service && eq > 0 && !line.startsWith(u'#'))
            keys.append({line.left(eq), line.mid(eq + 1)});
    }
    return keys;
}

void TestInstall::systemdUnitConfined()
{
    const QString analyze = tool("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed: the unit's exposure is not rated");
    QTemporaryDir runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const Run rated = run(analyze,
                          {"--user", "security", "--offline=true", "--no-pager",
                           file(QStringLiteral("lib/systemd/user/pixamoor.service"))},
                          env);
    const QString report = QString::fromUtf8(rated.out + rated.err);
    if (report.contains(QStringLiteral("unrecognized option")))
        QSKIP("This systemd-analyze rates no unit file offline (systemd 250 and later do)");
    // The score is read from the report's summary line; without that line, the test fails and
    // prints the whole report.
    static const QRegularExpression overall(
        QStringLiteral("Overall exposure level for pixamoor\\.service: (\\d+\\.\\d+)"));
    const QRegularExpressionMatch level = overall.match(report);
    QVERIFY2(rated.finished && level.hasMatch(), qPrintable(report));
    // 3.0 and below is what systemd calls "OK"; the report lists what stays exposed.
    QVERIFY2(level.captured(1).toDouble() <= 3.0, qPrintable(report));
}

void TestInstall::confinementLeavesWhatTheProgramWrites()
{
    // The installed program in a session like the service's: no XDG_DATA_HOME, so its folder is
    // under the home. The unit must make that folder first, and everything the program makes
    // must lie where the unit leaves it writable: elsewhere it would fail under the service.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/runtime");
    const QString programFolder = home + QStringLiteral("/.local/share/pixamoor");
    QStringList writable;
    QStringList made;
    // ReadWritePaths are collected with %h and %t expanded to this test's home and runtime
    // folders. Each ExecStartPre replaces the one before, so the last one is taken as the command
    // that makes the folder.
    for (const auto& [key, value] : serviceKeys()) {
        if (key == QLatin1String("ReadWritePaths")) {
            for (const QString& path : expanded(value, home, runtime).split(u' ', Qt::SkipEmptyParts))
                writable << withoutDash(path);
        } else if (key == QLatin1String("ExecStartPre")) {
            // "+": outside the sandbox, which a missing writable folder would stop.
            made = expanded(value, home, runtime).split(u' ', Qt::SkipEmptyParts);
        }
    }
    QVERIFY2(!made.isEmpty() && made.first().startsWith(u'+'), "no command makes the program folder");
    // The command runs without its '+', with its arguments split on blanks.
    const Run mkdir = run(made.first().mid(1), made.mid(1));
    QVERIFY2(mkdir.finished && mkdir.exitCode == 0, mkdir.err);
    QVERIFY(QFileInfo(programFolder).isDir());

    const QProcessEnvironment base = sandbox(root, programFolder);
    QProcessEnvironment env = base;
    // Without XDG_DATA_HOME the program falls back to its folder under HOME, as under the service;
    // sandbox has already written the settings there.
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    QCOMPARE(env.value(QStringLiteral("XDG_RUNTIME_DIR")), runtime);
    // Every path under root, hidden and special files too; the difference between the sets from
    // before and after the run is what the program created.
    const auto entries = [&root] {
        QSet<QString> all;
        for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            all.insert(it.next());
        return all;
    };
    const QSet<QString> before = entries();

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root);
    p.start(file(QStringLiteral("bin/pixamoor")), {});
    QVERIFY2(p.waitForStarted(kTimeout), qPrintable(p.errorString()));
    const auto stopAnyway = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kTimeout);
        }
    });
    const QString capture = programFolder + QStringLiteral("/Capture/Capture1.jpg");
    // Waits for the first capture, or for the program to end early, which the next check reports
    // with its error output.
    QTRY_VERIFY_WITH_TIMEOUT(p.state() != QProcess::Running || !QImage(capture).isNull(), kTimeout);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    // SIGTERM, the unit's KillSignal, so the program takes its normal shutdown path and must end
    // with 0.
    QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
    QVERIFY(p.waitForFinished(kTimeout));
    QCOMPARE(p.exitCode(), 0);

    QStringList created;
    for (const QString& entry : entries() - before)
        created << entry;
    created.sort();
    // The history, and the lock that keeps the program to one instance, are among them.
    QVERIFY2(created.contains(programFolder + QStringLiteral("/pixamoor.log")),
             qPrintable(created.join(u'\n')));
    QVERIFY2(std::any_of(created.cbegin(), created.cend(),
                         [&runtime](const QString& e) { return inside(e, runtime); }),
             qPrintable(created.join(u'\n')));
    // Each created path must lie inside one of the unit's writable paths, or the folder itself.
    for (const QString& entry : created) {
        QVERIFY2(std::any_of(writable.cbegin(), writable.cend(),
                             [&entry](const QString& w) { return inside(entry, w); }),
                 qPrintable(entry + QStringLiteral(" is outside ") + writable.join(u' ')));
    }
}

void TestInstall::confinedServicePublishes()
{
    const QString systemdRun = tool("systemd-run");
    const QString systemctl = tool("systemctl");
    const QString curl = tool("curl");
    QVERIFY2(!curl.isEmpty(), "curl is missing: run scripts/install-deps");
    if (systemdRun.isEmpty() || systemctl.isEmpty())
        QSKIP("systemd is not installed: the confined service is not started");
    // The user's manager, reached through the user's runtime folder (each test has its own).
    const QString userRuntime = QStringLiteral("/run/user/%1").arg(::geteuid());
    QProcessEnvironment manager = QProcessEnvironment::systemEnvironment();
    manager.insert(QStringLiteral("XDG_RUNTIME_DIR"), userRuntime);
    manager.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const Run state = run(systemctl, {"--user", "is-system-running"}, manager);
    const QString answer = QString::fromUtf8(state.out + state.err).simplified();
    // Both running and degraded mean a manager answers; anything else skips, and the message names
    // process 1 to show why.
    if (answer != QLatin1String("running") && answer != QLatin1String("degraded")) {
        const QString first = QString::fromUtf8(readAll(QStringLiteral("/proc/1/comm"))).trimmed();
        QSKIP(qPrintable(
            QStringLiteral("No systemd user manager runs here (process 1 is \"%1\"; systemctl --user "
                           "answers \"%2\"): the confined service is not started")
                .arg(first, answer)));
    }

    // Not under /tmp, which the service gets a private one of: the program, its folder.
    const QString build = QStringLiteral(PIXAMOOR_BUILD_DIR);
    if (inside(build, QStringLiteral("/tmp")) || inside(build, QStringLiteral("/var/tmp")))
        QSKIP(
            "The build folder is in /tmp, which the service cannot see: the confined service is not started");
    // The second install sits inside the build folder, which the service can see, and goes away
    // with this temporary folder.
    QTemporaryDir folder(build + QStringLiteral("/confined-XXXXXX"));
    QVERIFY(folder.isValid());
    const QString prefix = folder.path() + QStringLiteral("/prefix");
    const Run install =
        run(QStringLiteral(CMAKE_COMMAND), {"--install", PIXAMOOR_BUILD_DIR, "--prefix", prefix});
    QVERIFY2(install.finished && install.exitCode == 0, install.out + install.err);
    const QString programFolder = folder.path() + QStringLiteral("/home");
    QTemporaryDir ftpFolder;
    const QString ftpRoot = ftpFolder.path() + QStringLiteral("/root");
    QVERIFY(QDir().mkpath(ftpRoot));
    FtpTestServer ftp;
    QVERIFY(ftp.start(ftpRoot, ftpFolder.path() + QStringLiteral("/ftp.log")));
    const int webPort = freePort();
    QVERIFY(QDir().mkpath(programFolder));
    QFile ini(programFolder + QStringLiteral("/pixamoor.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    const FtpTestServer::Options login;
    // FTP to the local test server with its default login, and the web server on a free port, both
    // turned on.
    ini.write("[Setup]\r\nFreq=1\r\nAutoCheck=0\r\n[FTP]\r\nActif=1\r\nHost=127.0.0.1\r\nPort=" +
              QByteArray::number(ftp.port()) + "\r\nUser=" + login.user.toUtf8() + "\r\nPass=*" +
              login.password.toUtf8().toBase64() +
              "\r\nPassive=1\r\n[Web]\r\nActif=1\r\nPort=" + QByteArray::number(webPort) + "\r\n");
    ini.close();

    // The installed unit's settings, its folders for the user's own folder and this one's.
    const QString unit = QStringLiteral("pixamoor-test-%1.service").arg(QCoreApplication::applicationPid());
    // --collect lets the manager unload the transient unit once it stops, even after a failure.
    QStringList arguments{"--user",
                          "--unit=" + unit,
                          "--collect",
                          "--quiet",
                          "--setenv=PIXAMOOR_HOME=" + programFolder,
                          "--setenv=PIXAMOOR_LOOPBACK_ONLY=1",
                          "--setenv=LANG=en_US.UTF-8",
                          "--setenv=LC_ALL=en_US.UTF-8"};
    // Each [Service] key except the Exec lines is passed as a -p property, so the transient unit
    // runs with the installed unit's confinement; the program path comes last as the command.
    for (const auto& [key, value] : serviceKeys()) {
        if (key == QLatin1String("ExecStart") || key == QLatin1String("ExecStartPre"))
            continue;
        QString setting = expanded(value, QDir::homePath(), userRuntime);
        if (key == QLatin1String("ReadWritePaths")) {
            // The user's own program folder may not exist: it is not this test's to make.
            QStringList paths;
            for (const QString& path : setting.split(u' ', Qt::SkipEmptyParts))
                paths << u'-' + withoutDash(path);
            // Each of the user's paths is made optional with '-', and the test's program folder is
            // added as writable.
            setting = (paths << programFolder).join(u' ');
        }
        arguments << QStringLiteral("-p") << key + u'=' + setting;
    }
    arguments << prefix + QStringLiteral("/bin/pixamoor");
    const Run started = run(systemdRun, arguments, manager);
    QVERIFY2(started.finished && started.exitCode == 0, started.err);
    const auto status = [&] {
        return QString::fromUtf8(run(systemctl, {"--user", "status", "--no-pager", "-l", unit}, manager).out);
    };
    // Stops the unit on any exit from the test, so a failed check leaves no service running.
    const auto stopAnyway = qScopeGuard([&] { run(systemctl, {"--user", "stop", unit}, manager); });

    // It captures, serves and uploads.
    const QString capture = programFolder + QStringLiteral("/Capture/Capture1.jpg");
    // The unit's status is attached to the failure, since the service's output goes to the manager
    // rather than to this test.
    QTRY_VERIFY2_WITH_TIMEOUT(!QImage(capture).isNull(), qPrintable(status()), kTimeout);
    const Run served =
        run(curl, {"-sS", "--max-time", "30", QStringLiteral("http://127.0.0.1:%1/").arg(webPort)});
    // A JPEG starts with the bytes FF D8.
    QVERIFY2(served.exitCode == 0 && served.out.startsWith("\xff\xd8"), served.err + status().toUtf8());
    QTRY_VERIFY2_WITH_TIMEOUT(!QImage(ftpRoot + QStringLiteral("/capture.jpg")).isNull(),
                              qPrintable(ftp.log().join(u'\n') + status()), kTimeout);

    // And runs confined: no privileges to gain, a system call filter, no capabilities.
    const QString pid = QString::fromUtf8(
        run(systemctl, {"--user", "show", "-p", "MainPID", "--value", unit}, manager).out.trimmed());
    const QByteArray proc = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    // The process status shows the confinement: NoNewPrivs set, Seccomp in filter mode 2, and an
    // empty capability bounding set.
    for (const char* line : {"NoNewPrivs:\t1\n", "Seccomp:\t2\n", "CapBnd:\t0000000000000000\n"})
        QVERIFY2(proc.contains(line), proc.constData());

    // Stopped as a session stops it: SIGTERM, the settings saved and the stop recorded.
    const Run stopped = run(systemctl, {"--user", "stop", unit}, manager);
    QVERIFY2(stopped.exitCode == 0, stopped.err);
    // systemctl stop sends the unit's KillSignal; the stop line in the log, decoded as
    // Windows-1252, shows that the shutdown path ran.
    const QString log = Win1252::decode(readAll(programFolder + QStringLiteral("/pixamoor.log")));
    QVERIFY2(log.contains(QStringLiteral("*** Stopping Pixamoor ***")), qPrintable(log));
}

void TestInstall::systemCallsWithinTheFilter_data()
{
    QTest::addColumn<bool>("timelapse");
    QTest::newRow("publishing: capture, FTP, HTTP, HTTPS, stream") << false;
    QTest::newRow("timelapse: ffmpeg as a child") << true;
}

void TestInstall::systemCallsWithinTheFilter()
{
    // What the unit's system call filter and its ban on memory both writable and executable
    // would meet, seen without a service manager: the installed program (and its ffmpeg) traced
    // by strace at work, under the kernel's own form of that ban (PR_SET_MDWE).
    QFETCH(bool, timelapse);
    const QString analyze = tool("systemd-analyze");
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed: the unit's system call groups are unknown");
    const QString strace = tool("strace");
    const QString curl = tool("curl");
    QVERIFY2(!strace.isEmpty() && !curl.isEmpty(), "strace or curl is missing: run scripts/install-deps");
    const Run listing = run(analyze, {"syscall-filter", "--no-pager"});
    QVERIFY2(listing.exitCode == 0, listing.err);
    // The allowed set is built from the unit's SystemCallFilter lines in order: a plain line adds
    // its calls and one starting with '~' removes them, so a later line narrows an earlier one.
    const QHash<QString, QStringList> groups = syscallGroups(listing.out);
    QSet<QString> allowed;
    for (const auto& [key, value] : serviceKeys()) {
        if (key != QLatin1String("SystemCallFilter"))
            continue;
        const bool deny = value.startsWith(u'~');
        QSet<QString> calls;
        for (const QString& name : value.mid(deny ? 1 : 0).split(u' ', Qt::SkipEmptyParts))
            calls |= syscalls(groups, name);
        if (deny)
            allowed.subtract(calls);
        else
            allowed.unite(calls);
    }
    // A check that the filter was parsed at all: read must be allowed and chown refused.
    QVERIFY2(allowed.contains(QStringLiteral("read")) && !allowed.contains(QStringLiteral("chown")),
             "the unit's filter was not read");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path();
    const QString programFolder = root + QStringLiteral("/data/pixamoor");
    const QProcessEnvironment env = sandbox(root, programFolder);
    FtpTestServer ftp;
    const QString ftpRoot = root + QStringLiteral("/ftp");
    const int webPort = freePort();
    // strace -f follows every child the program starts, ffmpeg included, -qq silences strace's own
    // notes, and -o writes the trace to a file.
    QStringList arguments{"-f", "-qq", "-o", root + QStringLiteral("/trace"),
                          file(QStringLiteral("bin/pixamoor"))};
    QByteArray ini = "[Setup]\r\nFreq=1\r\nAutoCheck=0\r\n";
    if (timelapse) {
        const QString archive = root + QStringLiteral("/archive");
        QVERIFY(QDir().mkpath(archive));
        // Three plain coloured JPEGs named for one day give the timelapse something to encode.
        for (int i = 0; i < 3; ++i) {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 100, 200, 200));
            QVERIFY(picture.save(archive + QStringLiteral("/20261216-00000%1.jpg").arg(i), "JPG"));
        }
        ini += "ArchiveFolder=" + QFile::encodeName(archive) + "/\r\n";
        arguments << QStringLiteral("--timelapse") << QStringLiteral("2026-12-16")
                  << root + QStringLiteral("/day.mp4");
    } else {
        QVERIFY(QDir().mkpath(ftpRoot));
        QVERIFY(ftp.start(ftpRoot, root + QStringLiteral("/ftp.log")));
        const FtpTestServer::Options login;
        ini += "[FTP]\r\nActif=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(ftp.port()) +
               "\r\nUser=" + login.user.toUtf8() + "\r\nPass=*" + login.password.toUtf8().toBase64() +
               "\r\nPassive=1\r\n[Web]\r\nActif=1\r\nPort=" + QByteArray::number(webPort) + "\r\nHttps=1\r\n";
    }
    QFile settings(programFolder + QStringLiteral("/pixamoor.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(ini);
    settings.close();

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root);
    // Runs in the child before exec, so strace and the programs it starts run under the MDWE ban.
    // If the kernel refuses the prctl, the child ends with kNoMdwe, and the test skips below.
    p.setChildProcessModifier([] {
        if (::prctl(kSetMdwe, kRefuseExecGain, 0L, 0L, 0L) != 0)
            ::_exit(kNoMdwe);
    });
    p.start(strace, arguments);
    QVERIFY2(p.waitForStarted(kTimeout), qPrintable(p.errorString()));
    const auto stopAnyway = qScopeGuard([&p] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(kTimeout);
        }
    });
    if (!timelapse) {
        const QString uploaded = ftpRoot + QStringLiteral("/capture.jpg");
        // Waits for the first upload, or for the run to end early, which the next check reports.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() != QProcess::Running || !QImage(uploaded).isNull(), kTimeout);
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        const Run https = run(curl, {"-sSk", QStringLiteral("https://127.0.0.1:%1/").arg(webPort)});
        QVERIFY2(https.exitCode == 0 && https.out.startsWith("\xff\xd8"), https.err);
        // A stream until curl gives up: the parts it got are what counts.
        const Run stream =
            run(curl, {"-sS", "--max-time", "2", QStringLiteral("http://127.0.0.1:%1/stream").arg(webPort)});
        QVERIFY2(stream.out.contains("\xff\xd8"), stream.err);
        // To the program, not to strace.
        const QByteArray children =
            readAll(QStringLiteral("/proc/%1/task/%1/children").arg(p.processId())).trimmed();
        // strace must have exactly one child, the program, so its pid is the file's single entry.
        QVERIFY2(!children.isEmpty() && !children.contains(' '), children.constData());
        QCOMPARE(::kill(pid_t(children.toInt()), SIGTERM), 0);
    }
    QVERIFY(p.waitForFinished(kTimeout));
    if (p.exitCode() == kNoMdwe)
        QSKIP("This kernel cannot forbid memory both writable and executable to a process (Linux 6.3 can)");
    const QByteArray err = p.readAllStandardError();
    // strace that cannot attach skips the test rather than failing it.
    if (err.contains("ptrace"))
        QSKIP(qPrintable(QStringLiteral("strace may not trace here: ") + QString::fromLocal8Bit(err)));
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
    if (timelapse)
        QVERIFY(QFileInfo(root + QStringLiteral("/day.mp4")).size() > 0);

    const QByteArray trace = readAll(root + QStringLiteral("/trace"));
    QVERIFY2(!timelapse || trace.contains("ffmpeg\", ["), "ffmpeg was not traced");
    // Each traced line starts with a pid, from -f, then the call name and '('; lines for signals
    // or resumed calls do not match and are left out.
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+)\\("),
                                         QRegularExpression::MultilineOption);
    QSet<QString> used;
    for (auto it = call.globalMatch(QString::fromUtf8(trace)); it.hasNext();)
        used.insert(it.next().captured(1));
    QVERIFY(used.contains(QStringLiteral("execve")));
    // The calls used but not allowed, sorted, form the failure message.
    QStringList outside = (used - allowed).values();
    outside.sort();
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u' ')));
}

void TestInstall::installedVersion()
{
    // --version must print exactly one line, the name and plain version, and nothing on standard
    // error.
    const Run version = run(file(QStringLiteral("bin/pixamoor")), {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(version.out),
             QStringLiteral("pixamoor %1\n").arg(VersionInfo::plainVersion()));
    QVERIFY(version.err.isEmpty());
}

// Makes a runtime folder only its owner may use and writes settings with a free web port into the
// program folder, replacing any file there. Display variables and PIXAMOOR_HOME are removed, and
// HOME, the XDG folders and the locale are set under root, so the run touches none of the user's
// files.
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
    // As root, taking away write permission does not stop writes, so that row skips.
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
    // Gives write permission back before QTemporaryDir removes the folder, since a folder without
    // it cannot have its files deleted.
    const auto writableAgain = qScopeGuard([&portable] {
        QFile::setPermissions(portable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (!writable)
        QVERIFY(QFile::setPermissions(portable, QFile::ReadOwner | QFile::ExeOwner));
    // Only a bare copy in a writable folder keeps its files beside itself; the installed program
    // and a copy in a read-only folder use the data folder.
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
    // sandbox wrote no Freq key, so finding one shows that the program saved its settings on stop.
    QVERIFY(readAll(programFolder + QStringLiteral("/pixamoor.ini")).contains("\r\nFreq="));
    // Nothing at all lands beside an installed program; beside a bare copy, its own files.
    const QDir programDir(QFileInfo(program).path());
    // Beside a bare copy, exactly these entries; beside the installed program, only the program
    // itself, hidden files included.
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
    // -displayfd 1 makes Xvfb choose a free display and print its number on standard output, and
    // -nolisten tcp keeps the server local.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    QVERIFY(server.waitForStarted(kTimeout));
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(kTimeout);
    });
    QByteArray number;
    // Reads until the number's line is complete or a wait times out.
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
    // A window counts once xwininfo reports it IsViewable; the first window with the matching
    // caption that qualifies is kept in window.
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
    // WM_CLASS holds instance and class, and the class, printed last, must equal the entry's
    // StartupWMClass.
    QVERIFY2(wmClass.trimmed().endsWith(QStringLiteral(", \"%1\"").arg(expected)), qPrintable(wmClass));
    const QString icon = x(xprop, {"-id", window, "_NET_WM_ICON"});
    // Any _NET_WM_ICON value means the window carries an icon; the failure message shows only its
    // first 200 characters.
    QVERIFY2(icon.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = ")), qPrintable(icon.left(200)));

    // SIGTERM, then a clean exit with 0 is expected, as when a session closes the program.
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(kTimeout));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
}

PIXAMOOR_TEST_MAIN(TestInstall)
#include "tst_install.moc"
