// Starting with the desktop session: the autostart entry as written (checked by
// desktop-file-validate), where it goes, its presence as the preferences' box shows and sets it,
// and the failures a user can meet.
#include "ReadAll.h"
#include "TestMain.h"

#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/TestPatternDevice.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "platform/Autostart.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/MessageBoxes.h"
#include "prefs/gui/TfrmOptions.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// desktop-file-validate's report of an entry; empty when it passes without a remark.
QString validation(const QByteArray& entry)
{
    // The validator takes a file path, so the entry goes into a throwaway folder that is deleted
    // with dir when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pixamoor.desktop"));
    QFile f(path);
    // A short write counts as a failed open, so a truncated entry is never judged; the non-empty
    // text makes the caller's isEmpty check fail.
    if (!f.open(QIODevice::WriteOnly) || f.write(entry) != entry.size())
        return QStringLiteral("cannot write %1").arg(path);
    f.close();
    QProcess p;
    p.start(QStringLiteral("desktop-file-validate"), {path});
    // The timeout scales with PIXAMOOR_TEST_SLOWDOWN: a factor of 3 gives 90 seconds. A validator
    // that cannot be started also lands here, and the error text keeps the report non-empty.
    if (!p.waitForFinished(30000 * PIXAMOOR_TEST_SLOWDOWN))
        return QStringLiteral("desktop-file-validate did not run: ") + p.errorString();
    // Both streams are joined and any text at all counts as a remark, so an entry must pass in
    // silence.
    const QString report = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // The exit code is appended so that a failure with no output still gives a non-empty report.
    return p.exitCode() == 0 ? report : report + QStringLiteral(" (exit %1)").arg(p.exitCode());
}
} // namespace

// Every test function runs between init and cleanup, which point the configuration and the home at
// a fresh temporary folder, so no test reads or writes the real session's autostart folder.
class TestAutostart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void entryPath_data();
    void entryPath();
    void entry_data();
    void entry();
    void enableAndDisable();
    void entryCarriesTheProgramFolder();
    void folderThatCannotBeMade();
    void entryThatCannotBeRemoved();

    void boxShowsThePresence_data();
    void boxShowsThePresence();
    void confirmingWritesOrRemoves_data();
    void confirmingWritesOrRemoves();
    void cancelChangesNothing();
    void failureKeepsTheDialogOpen();

private:
    QString config() const { return m_dir->filePath(QStringLiteral("config")); }
    QString entryFile() const { return config() + QStringLiteral("/autostart/pixamoor.desktop"); }
    std::unique_ptr<TfrmOptions> openDialog();

    std::unique_ptr<QTemporaryDir> m_dir;
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    std::unique_ptr<Publisher> m_pub;
};

void TestAutostart::init()
{
    // A new folder for each test function and data row, so a file written by one row is never seen
    // by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // config() itself is not created here, which lets enableAndDisable and cancelChangesNothing
    // check that it stays absent.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
    qputenv("HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("home"))));
    qunsetenv("PIXAMOOR_HOME");
    // The US table gives the English texts that the error and label comparisons below expect.
    LoadLanguageTable(QStringLiteral("US"));
}

void TestAutostart::cleanup()
{
    // The publisher goes before the folder that holds its log and program folder; the next
    // openDialog then builds a fresh one.
    m_pub.reset();
    m_dir.reset();
    qunsetenv("PIXAMOOR_HOME");
}

std::unique_ptr<TfrmOptions> TestAutostart::openDialog()
{
    // The Publisher is built once per test function and shared by every dialog opened in it.
    // PIXAMOOR_HOME is set only here, so tests that never open a dialog write entries without a
    // program folder.
    if (!m_pub) {
        qputenv("PIXAMOOR_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("program"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("data"))));
        // Reset after the variable is set, so the program folder is taken from it.
        ProgramFolder::reset();
        m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
        // The services answer without a desktop: a tray is reported, the host name is fixed and
        // the test pattern device is the one driver.
        Services s;
        s.trayAvailable = [] { return true; };
        s.hostLookup = [](const QString&) { return QStringLiteral("localhost"); };
        s.drivers = [] {
            return QList<DriverEntry>{
                {TestPatternDevice::description(), [] { return std::make_unique<TestPatternDevice>(); }}};
        };
        m_pub = std::make_unique<Publisher>(m_history, s);
    }
    auto dialog = std::make_unique<TfrmOptions>(*m_pub);
    // Shown so that the button clicks act as for a user and failureKeepsTheDialogOpen can check
    // isVisible.
    dialog->show();
    return dialog;
}

void TestAutostart::entryPath_data()
{
    QTest::addColumn<QByteArray>("xdgConfigHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/srv/conf") << QStringLiteral("/srv/conf/autostart/pixamoor.desktop");
    // A null array means the variable is unset. <home> is replaced at run time because the
    // temporary folder's path is only known then.
    QTest::newRow("unset") << QByteArray() << QStringLiteral("<home>/.config/autostart/pixamoor.desktop");
    // The XDG rules ignore a relative path.
    QTest::newRow("relative") << QByteArray("conf")
                              << QStringLiteral("<home>/.config/autostart/pixamoor.desktop");
}

void TestAutostart::entryPath()
{
    QFETCH(QByteArray, xdgConfigHome);
    QFETCH(QString, expected);
    // isNull, not isEmpty, picks the unset case; only the "unset" row gives a default-constructed
    // array.
    if (xdgConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", xdgConfigHome);
    expected.replace(QStringLiteral("<home>"), m_dir->filePath(QStringLiteral("home")));
    // With "set" the path is /srv/conf/autostart/pixamoor.desktop; with "relative", conf is
    // ignored and the path falls back to HOME/.config.
    QCOMPARE(Autostart::entryPath(), expected);
}

void TestAutostart::entry_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("exec");
    // A null home means no program folder, so Exec holds only the program and -hide.
    QTest::newRow("installed") << "/usr/bin/pixamoor" << QString() << "/usr/bin/pixamoor -hide";
    QTest::newRow("blank in the path")
        << "/opt/my cams/pixamoor" << QString() << "\"/opt/my cams/pixamoor\" -hide";
    // Quoted, then escaped inside the quotes, then the percent sign doubled and every backslash
    // doubled once more for the string value.
    QTest::newRow("reserved characters") << "/opt/a\"b$c`d\\e%f/pixamoor" << QString()
                                         << "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/pixamoor\" -hide";
    // The newline becomes backslash and n inside the quotes, which keeps Exec on one line.
    QTest::newRow("line break") << "/opt/a\nb/pixamoor" << QString() << "\"/opt/a\\nb/pixamoor\" -hide";
    QTest::newRow("accents") << QStringLiteral("/home/zoé/bin/pixamoor") << QString()
                             << QStringLiteral("\"/home/zoé/bin/pixamoor\" -hide");
    // With a program folder, Exec runs env first; when the folder holds a blank, the quotes wrap
    // the variable name and the folder together.
    QTest::newRow("program folder") << "/usr/bin/pixamoor"
                                    << "/srv/webcam"
                                    << "env PIXAMOOR_HOME=/srv/webcam /usr/bin/pixamoor -hide";
    QTest::newRow("program folder with a blank")
        << "/usr/bin/pixamoor"
        << "/srv/web cam"
        << "env \"PIXAMOOR_HOME=/srv/web cam\" /usr/bin/pixamoor -hide";
}

void TestAutostart::entry()
{
    QFETCH(QString, program);
    QFETCH(QString, home);
    QFETCH(QString, exec);
    // Each check includes the newline before and after, so a key must open its own line and Exec
    // must match whole, not as a prefix.
    const QByteArray entry = Autostart::entry(program, home);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QVERIFY2(entry.contains("\nExec=" + exec.toUtf8() + '\n'), entry.constData());
    QVERIFY(entry.contains("\nType=Application\n"));
    QVERIFY(entry.contains("\nName=Pixamoor\n"));
    // Besides holding the expected lines, the entry must pass desktop-file-validate with no
    // remark.
    const QString report = validation(entry);
    QVERIFY2(report.isEmpty(), qPrintable(report));
}

void TestAutostart::enableAndDisable()
{
    // Fresh from init: no configuration folder, so nothing is enabled and disabling has nothing to
    // remove.
    QVERIFY(!Autostart::isEnabled());
    Autostart::setEnabled(false); // nothing to remove: no error
    QVERIFY(!QFileInfo::exists(config()));

    Autostart::setEnabled(true);
    QVERIFY(Autostart::isEnabled());
    const QByteArray written = readAll(entryFile());
    // PIXAMOOR_HOME is unset outside openDialog, so the file equals the entry for the test binary
    // with no program folder.
    QCOMPARE(written, Autostart::entry(QCoreApplication::applicationFilePath(), QString()));
    Autostart::setEnabled(true); // again: the same file
    QCOMPARE(readAll(entryFile()), written);

    Autostart::setEnabled(false);
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(!QFileInfo::exists(entryFile()));
    QVERIFY(QFileInfo(config() + QStringLiteral("/autostart")).isDir()); // the folder is the desktop's
}

void TestAutostart::entryCarriesTheProgramFolder()
{
    // A relative program folder is made absolute: the session starts elsewhere.
    QDir::setCurrent(m_dir->path());
    // Resolved against the current folder just set, giving <tmp>/cams/one in Exec.
    qputenv("PIXAMOOR_HOME", "cams/one");
    Autostart::setEnabled(true);
    QCOMPARE(readAll(entryFile()), Autostart::entry(QCoreApplication::applicationFilePath(),
                                                    m_dir->filePath(QStringLiteral("cams/one"))));
}

void TestAutostart::folderThatCannotBeMade()
{
    // A file where the configuration folder should be.
    QFile blocker(config());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        Autostart::setEnabled(true);
        // Reached only if setEnabled returns; the expected path throws PixError.
        QFAIL("no error");
    } catch (const PixError& e) {
        QCOMPARE(ErrorText(e),
                 QStringLiteral("Cannot create the folder %1").arg(config() + QStringLiteral("/autostart")));
    }
    // No entry, and the blocking file is still empty: setEnabled neither removed it nor wrote into
    // it.
    QVERIFY(!Autostart::isEnabled());
    QCOMPARE(QFileInfo(config()).size(), 0);
}

void TestAutostart::entryThatCannotBeRemoved()
{
    // Something that is no file stands where the entry goes (no unwritable folder stops root).
    QVERIFY(QDir().mkpath(entryFile() + QStringLiteral("/inside")));
    // A folder at the entry's path counts as enabled, so setEnabled(false) tries to remove it.
    QVERIFY(Autostart::isEnabled());
    try {
        Autostart::setEnabled(false);
        QFAIL("no error");
    } catch (const PixError& e) {
        // Only the start is compared; the text after the colon is not checked.
        QVERIFY2(ErrorText(e).startsWith(QStringLiteral("Cannot remove the file %1: ").arg(entryFile())),
                 qPrintable(ErrorText(e)));
    }
    // The folder and its content are left standing after the failed removal.
    QVERIFY(QFileInfo(entryFile() + QStringLiteral("/inside")).isDir());
}

void TestAutostart::boxShowsThePresence_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("entry present") << true;
    QTest::newRow("no entry") << false;
}

void TestAutostart::boxShowsThePresence()
{
    QFETCH(bool, present);
    // The entry is written before the dialog is built, so the box shows the file's presence at
    // opening.
    if (present)
        Autostart::setEnabled(true);
    const auto dialog = openDialog();
    auto* cbStart = dialog->findChild<QCheckBox*>(QStringLiteral("cbStart"));
    QVERIFY(cbStart);
    QVERIFY(cbStart->isEnabled());
    QCOMPARE(cbStart->text(), QStringLiteral("Start with the session"));
    QCOMPARE(cbStart->isChecked(), present);
}

void TestAutostart::confirmingWritesOrRemoves_data()
{
    // before is the entry's presence when the dialog opens, ticked the box's state on OK; the
    // "left" rows check that an unchanged box keeps that state.
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("ticked") << false << true;
    QTest::newRow("unticked") << true << false;
    QTest::newRow("left ticked") << true << true;
    QTest::newRow("left unticked") << false << false;
}

void TestAutostart::confirmingWritesOrRemoves()
{
    QFETCH(bool, before);
    QFETCH(bool, ticked);
    if (before)
        Autostart::setEnabled(true);
    const auto dialog = openDialog();
    dialog->findChild<QCheckBox*>(QStringLiteral("cbStart"))->setChecked(ticked);
    // The OK click both closes the dialog as accepted and applies the box.
    dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(Autostart::isEnabled(), ticked);
    if (ticked)
        QVERIFY(readAll(entryFile()).contains(" -hide\n"));
}

void TestAutostart::cancelChangesNothing()
{
    const auto dialog = openDialog();
    dialog->findChild<QCheckBox*>(QStringLiteral("cbStart"))->setChecked(true);
    // Ticking then cancelling must leave not even the configuration folder.
    dialog->findChild<QPushButton*>(QStringLiteral("btnAnnuler"))->click();
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!Autostart::isEnabled());
    QVERIFY(!QFileInfo::exists(config()));
}

void TestAutostart::failureKeepsTheDialogOpen()
{
    // The same blocking file as in folderThatCannotBeMade, so OK with the box ticked fails on the
    // folder.
    QFile blocker(config());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto dialog = openDialog();
    dialog->findChild<QCheckBox*>(QStringLiteral("cbStart"))->setChecked(true);
    const int boxes = MessageBoxes::shownCount();
    // Set before the click, since the warning box appears during it.
    MessageBoxes::setNextAnswer(QMessageBox::Ok);
    dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    // Exactly one new box: a warning with the same text the thrown error gives.
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    QCOMPARE(MessageBoxes::lastText(),
             QStringLiteral("Cannot create the folder %1").arg(config() + QStringLiteral("/autostart")));
    // The dialog stays open and the entry absent, so the user can change the choice.
    QVERIFY(dialog->isVisible());
    QVERIFY(!Autostart::isEnabled());
    // Unticked, the same confirmation goes through.
    dialog->findChild<QCheckBox*>(QStringLiteral("cbStart"))->setChecked(false);
    dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    // With nothing to remove, the unticked box applies without error.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

PIXAMOOR_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
