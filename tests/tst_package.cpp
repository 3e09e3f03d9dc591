// Builds the .deb from this build folder with CPack, looks inside it, and (as root only) installs
// it with apt on this machine, runs the installed program and removes it again.

#include "ChildProcess.h"
#include "InstalledFiles.h"
#include "platform/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
constexpr int kTimeout = 300000;

// Runs a command to its end with the inherited environment plus DEBIAN_FRONTEND=noninteractive, so
// apt and dpkg do not stop to ask questions. Every call gets kTimeout, 300000 ms or five minutes.
// The install call passes m_out as folder because it names the package as ./file.
Run run(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return runToEnd(program, arguments, kTimeout, env, folder);
}

// A run passes only if it finished and exited with zero; a run that did not finish fails whatever
// exitCode holds.
bool ok(const Run& r)
{
    return r.finished && r.exitCode == 0;
}

// What dpkg knows of the package: "install ok installed", "deinstall ok config-files" or empty.
QByteArray packageStatus()
{
    // -f=${Status} prints the status field alone, and trimmed() drops surrounding whitespace so
    // the exact-string comparisons below hold.
    return run(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", "pixamoor"}).out.trimmed();
}

// Turns the list of installed files, given relative to /usr, into absolute paths. contents()
// compares this list directly against a sorted listing, so installedFiles() must already be in
// sorted order.
QStringList systemFiles()
{
    QStringList files;
    for (const QString& f : installedFiles())
        files << QStringLiteral("/usr/") + f;
    return files;
}

// Options shared by both apt calls: wait up to 120 seconds for a dpkg lock held by another run,
// answer yes to every question, and keep the output quiet.
const QStringList kApt = {"-o", "DPkg::Lock::Timeout=120", "-y", "-q"};
} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contents();
    void installsAndRemovesWithApt();

private:
    // Holds the built .deb for the whole run and is removed, with its contents, when the test
    // object is destroyed.
    QTemporaryDir m_out;
    // Full path of the single .deb, set by initTestCase; both tests read it.
    QString m_deb;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_out.isValid());
    const QString config = QStringLiteral(PIXAMOOR_BUILD_DIR "/CPackConfig.cmake");
    QVERIFY2(QFileInfo::exists(config), "the build folder has no CPack configuration");
    // From what is built already: CPack installs the build folder's files, it compiles nothing.
    const Run cpack =
        run(QStringLiteral(CPACK_COMMAND), {"-G", "DEB", "--config", config, "-B", m_out.path()});
    QVERIFY2(ok(cpack), cpack.out + cpack.err);
    // Exactly one match is required, because a second package would leave it unclear which one the
    // later tests check.
    const QStringList debs = QDir(m_out.path()).entryList({"pixamoor_*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_deb = m_out.path() + u'/' + debs.first();
}

void TestPackage::contents()
{
    QCOMPARE(QFileInfo(m_deb).fileName().section(u'_', 1, 1), VersionInfo::plainVersion());
    const Run fields = run(QStringLiteral("dpkg-deb"), {"-f", m_deb, "Package", "Version", "Depends"});
    QVERIFY2(ok(fields), fields.err);
    const QString control = QString::fromUtf8(fields.out);
    // Each field is matched together with its newline, so a longer value that only starts the same
    // way would not pass.
    QVERIFY(control.contains(QStringLiteral("Package: pixamoor\n")));
    QVERIFY(control.contains(QStringLiteral("Version: %1\n").arg(VersionInfo::plainVersion())));
    // Filled by dpkg-shlibdeps from the libraries the program links.
    for (const char* library : {"libc6", "libqt6widgets6", "libqt6network6", "libjpeg62-turbo", "libcurl4",
                                "libsodium23", "libv4l-0", "libyuv0"})
        QVERIFY2(control.contains(QLatin1String(library)), qPrintable(control));

    const Run listing = run(QStringLiteral("dpkg-deb"), {"--contents", m_deb});
    QVERIFY2(ok(listing), listing.err);
    QStringList files;
    // In the tar-style listing, regular files have '-' as the first character of the mode column,
    // so folders and links are left out.
    for (const QString& line : QString::fromUtf8(listing.out).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'-'))
            files << line.section(u' ', -1).mid(1); // "./usr/bin/pixamoor"
    }
    // Sorted so the comparison does not depend on the order of the archive.
    files.sort();
    QCOMPARE(files, systemFiles());
}

void TestPackage::installsAndRemovesWithApt()
{
    if (::geteuid() != 0)
        QSKIP("Not root: apt cannot install the package here (the suite installs it when run as root, as CI "
              "does).");
    const QByteArray before = packageStatus();
    // Only an installed package stops the test. A leftover state such as config-files lets it
    // continue, and the guard purges that state at the end.
    if (before.startsWith("install"))
        QSKIP("A pixamoor package is installed on this machine already; it is left as it is.");

    // Whatever happens below, the package does not stay on the machine.
    const auto removeAnyway = qScopeGuard([] {
        // Purges whenever dpkg still has any record of the package, including the configuration
        // left by apt remove, so that a passing run ends with dpkg knowing nothing of it.
        if (!packageStatus().isEmpty())
            run(QStringLiteral("dpkg"), {"--purge", "pixamoor"});
    });

    // The ./ prefix makes apt read the argument as a local file rather than a package name.
    const Run install = run(QStringLiteral("apt"),
                            kApt + QStringList{"install", "./" + QFileInfo(m_deb).fileName()}, m_out.path());
    QVERIFY2(ok(install), install.out + install.err);
    QCOMPARE(packageStatus(), QByteArray("install ok installed"));
    for (const QString& f : systemFiles())
        QVERIFY2(QFileInfo(f).isFile(), qPrintable(f));

    const Run version = run(QStringLiteral("/usr/bin/pixamoor"), {"--version"});
    QVERIFY2(ok(version), version.err);
    QCOMPARE(QString::fromLocal8Bit(version.out),
             QStringLiteral("pixamoor %1\n").arg(VersionInfo::plainVersion()));

    // apt remove keeps the configuration record, so only a non-install status is required here;
    // the guard purges the rest.
    const Run remove = run(QStringLiteral("apt"), kApt + QStringList{"remove", "pixamoor"});
    QVERIFY2(ok(remove), remove.out + remove.err);
    QVERIFY(!packageStatus().startsWith("install"));
    for (const QString& f : systemFiles())
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
