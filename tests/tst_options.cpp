// The preferences dialog and the apply steps behind it: what the dialog shows, what a
// confirmation changes (and what it leaves alone), the web server moved on real sockets, the
// language switched in the open windows, and the Test button against a real FTP server.
#include "FreePort.h"
#include "FtpTestServer.h"
#include "QuietHome.h"
#include "S3TestServer.h"
#include "SftpTestServer.h"
#include "TestMain.h"
#include "UrlCatcher.h"

#include "PublisherParts.h"
#include "StartedWindow.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "app/gui/TfrmPixamoor.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/Language.h"
#include "model/PasswordVault.h"
#include "model/SettingsFile.h"
#include "net/FtpUploader.h"
#include "net/Web.h"
#include "net/WebLogin.h"
#include "platform/CommandLine.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/MessageBoxes.h"
#include "prefs/Preferences.h"
#include "prefs/gui/FilenameEdit.h"
#include "prefs/gui/TfrmOptions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <memory>

namespace {
// The account shared by the FTP, SFTP and S3 test servers; the refused-login row also checks that
// this password never appears in the error text.
const QString kUser = QStringLiteral("camera");
const QString kPassword = QStringLiteral("Tr3s-s3cret!");

// The status line a GET gets from 127.0.0.1:port; empty when nothing answers.
QByteArray statusLine(int port)
{
    // Waits up to 3 s to connect and up to 3 s for each read; reading stops once a CRLF has
    // arrived, so a working server yields only its status line, such as text beginning "HTTP/1.1
    // ".
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET / HTTP/1.1\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // Empty when the file cannot be opened, so a missing upload reads as no bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeJpeg(const QString& path, QColor color)
{
    // Parent folders are made first, so callers can write into program sub-folders such as
    // AutoSave that do not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(color);
    QFile f(path);
    // QVERIFY in a void helper only returns from the helper, but QTest still records the failure
    // for the running test.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(JpegCodec::encode(image, 80));
}

template <typename T> T* child(QWidget* window, const char* name)
{
    // Widgets are found by object name; a missing one gives null after a warning that names it, so
    // the log shows which lookup failed.
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}
} // namespace

// Each test gets a fresh temporary home, a French message table and its own Publisher from init.
// setSettings and startWeb move the history mark so that history() shows only what later steps
// record. confirm opens the dialog, edits the form it reads back, and applies it.
class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void unchangedConfirmationChangesNothing_data();
    void unchangedConfirmationChangesNothing();
    void everyEditReachesTheSettingsFile();
    void typedPasswordReplacesTheUnopenedOne();
    void updateChoice_data();
    void updateChoice();
    void chosenFileIsShortened_data();
    void chosenFileIsShortened();
    void offlinePictureChecked_data();
    void offlinePictureChecked();
    void leavingTheFileFieldChecksIt();
    void switchesAreRecorded_data();
    void switchesAreRecorded();
    void webEnabledOnANewPortInOneConfirmation();
    void portChangeAloneRestartsTheServer();
    void takenPortLeavesTheRestApplied();
    void takenPortFromTheMenuShowsTheError();
    void oneDialogAtATime();
    void timerFollowsFreq_data();
    void timerFollowsFreq();
    void languageSwitchRetranslatesOpenWindows();
    void testButtonFollowsHostAndUser();
    void testButton_data();
    void testButton();
    void testButtonOffersTrust_data();
    void testButtonOffersTrust();
    void testButtonTellsArchiveRefusal();
    void closingDuringATestDropsItsResult_data();
    void closingDuringATestDropsItsResult();
    void uploadRefreshesTheOpenDialog();
    void everyLaterKeyRoundTrips_data();
    void everyLaterKeyRoundTrips();
    void fieldsThatDoNotApply_data();
    void fieldsThatDoNotApply();
    void portsWithoutSeparator_data();
    void portsWithoutSeparator();
    void webUsers();
    void webUserRefused_data();
    void webUserRefused();
    void uploadWithoutHost_data();
    void uploadWithoutHost();
    void browserLinks_data();
    void browserLinks();
    void sunTimesFollowThePlace();
    void dialogLooks_data();
    void dialogLooks();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    Services services() const;
    void setSettings(const std::function<void(Settings&)>& change);
    // The dialog as it opens: made and shown, its fields filled.
    std::unique_ptr<TfrmOptions> openDialog();
    QStringList history() const;
    // Web publishing begins, as once the start-up has connected its driver.
    void startWeb();
    // The main window as the program starts it, from a settings file with the test pattern as
    // its driver, no web server and no update check.
    std::unique_ptr<TfrmPixamoor> startWindow(const QString& langue = QString());
    Preferences::Outcome confirm(const std::function<void(OptionsForm&)>& edit);
    bool startFtpServer();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Publisher> m_pub;
    int m_historyFrom = 0; // the first history line a test looks at
    std::unique_ptr<FtpTestServer> m_ftp;
    QString m_ftpRoot;
};

void TestOptions::init()
{
    // A new folder for every test and every data row; cleanup deletes it, so no settings file, log
    // or picture survives into the next test.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The program home and the data folder are redirected before ProgramFolder::reset, which then
    // works the program folder out again from these variables.
    qputenv("PIXAMOOR_HOME", m_dir->filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    QVERIFY(quietHome(m_dir->filePath(QStringLiteral("home"))));
    // ~/.ssh/known_hosts is the test's own.
    qputenv("HOME", m_dir->filePath(QStringLiteral("user")).toUtf8());
    // Must follow the qputenv calls above; otherwise the folder of an earlier test, or of the real
    // user, would still be used.
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
    m_history.load();
    // The tests compare texts through Msg, and some expect French captions, so French is loaded
    // before the Publisher is made.
    LoadLanguageTable(QStringLiteral("FR"));
    // Made last, because it takes the log that was just loaded and the services built below.
    m_pub = std::make_unique<Publisher>(m_history, services());
}

void TestOptions::cleanup()
{
    // Torn down in reverse order: the publisher, then the FTP server, then the temporary folder
    // that both of them wrote into.
    m_pub.reset();
    m_ftp.reset();
    m_dir.reset();
}

Services TestOptions::services() const
{
    Services s;
    // The tray always counts as present. Every host lookup answers "localhost", which is the host
    // the browser links are expected to carry.
    s.trayAvailable = [] { return true; };
    s.hostLookup = [](const QString&) { return QStringLiteral("localhost"); };
    // Only one driver exists: the test pattern at 320x240. Settings that name it open this device,
    // without any camera.
    s.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
    return s;
}

void TestOptions::setSettings(const std::function<void(Settings&)>& change)
{
    // Works on a copy of the current settings, so a change only has to touch the keys it cares
    // about.
    Settings s = m_pub->settings();
    change(s);
    m_pub->applySettings(s);
    // What setting up recorded is not the dialog's.
    m_historyFrom = int(m_history.lines().size());
}

void TestOptions::startWeb()
{
    m_pub->startWeb();
    // Starting the server may record lines too; these are moved past as well.
    m_historyFrom = int(m_history.lines().size());
}

std::unique_ptr<TfrmOptions> TestOptions::openDialog()
{
    auto dialog = std::make_unique<TfrmOptions>(*m_pub);
    // Shown so that visibility, focus and enabled states behave as they do for the user.
    dialog->show();
    return dialog;
}

std::unique_ptr<TfrmPixamoor> TestOptions::startWindow(const QString& langue)
{
    // The window builds its own publisher from the settings file, so the test's publisher is
    // dropped; after this the tests use window->publisher().
    m_pub.reset();
    Settings s = Settings::defaults();
    s.Driver = TestPatternDevice::description();
    s.AutoCheck = 0;
    s.WebActif = false;
    s.Preview = false;
    s.Langue = langue;
    // 12345 is the value dialogLooks expects to find in seLimit, in the locale's number format.
    s.LimitSize = 12345;
    // Written before the window is made, because the window reads it while starting up.
    SettingsFile::save(SettingsFile::defaultPath(), s);
    return std::make_unique<StartedWindow>(CommandLine{}, m_history, services());
}

QStringList TestOptions::history() const
{
    QStringList messages;
    // The web requests the tests make are recorded too: they are not the dialog's.
    const QString request = Msg(QStringLiteral("DemandeImg"));
    // Each line is split into fields, and field 1 is the message; the lines before m_historyFrom
    // are the set-up's.
    for (const QString& line : m_history.lines().mid(m_historyFrom)) {
        const QString message = HistoryLog::splitLine(line).at(1);
        if (message != request)
            messages << message;
    }
    return messages;
}

Preferences::Outcome TestOptions::confirm(const std::function<void(OptionsForm&)>& edit)
{
    // The dialog is destroyed at the end of this statement, after its form has been copied out;
    // the edit then works on that copy alone.
    OptionsForm form = openDialog()->form();
    edit(form);
    // The same apply that the OK button triggers, given an empty third argument; its outcome is
    // returned so tests can check webError and the other flags.
    return Preferences::apply(*m_pub, form, {});
}

bool TestOptions::startFtpServer()
{
    // The served folder is made before the server starts, and tests look there for uploaded files.
    m_ftpRoot = m_dir->filePath(QStringLiteral("ftproot"));
    QDir().mkpath(m_ftpRoot);
    m_ftp = std::make_unique<FtpTestServer>();
    FtpTestServer::Options account;
    account.user = kUser;
    account.password = kPassword;
    return m_ftp->start(m_ftpRoot, m_dir->filePath(QStringLiteral("ftp.log")), account);
}

// --- What a confirmation changes ----------------------------------------------------------------

void TestOptions::unchangedConfirmationChangesNothing_data()
{
    // Each row changes the stored settings in a different way. Confirming the dialog without any
    // edit must then leave all of them exactly as they were.
    QTest::addColumn<std::function<void(Settings&)>>("stored");
    QTest::newRow("defaults") << std::function<void(Settings&)>([](Settings&) {});
    QTest::newRow("FTP passive, everything filled") << std::function<void(Settings&)>([](Settings& s) {
        s.FtpActif = true;
        s.FtpPassive = true;
        s.FtpHost = QStringLiteral("ftp.example.net");
        s.FtpPort = 2121;
        s.FtpUser = QStringLiteral("me");
        s.FtpPass = QStringLiteral("pw");
        s.FtpPath = QStringLiteral("www/cam.jpg");
        s.UseEnd = true;
        s.EndImage = QStringLiteral("nowhere.jpg"); // the check is the OK button's, not the apply's
        s.Langue = QStringLiteral("US");
        s.AutoCheck = 1;
        s.AutoHide = true;
        s.AntiFlood = true;
        s.UseLimit = false;
        s.Freq = 3;
        s.Jpeg = 55;
    });
    // Each value is outside what its control allows, or is spelled in a way the control does not
    // produce, such as lower-case fr; an unedited confirmation must keep the stored value and not
    // the control's.
    QTest::newRow("values the controls cannot show") << std::function<void(Settings&)>([](Settings& s) {
        s.Freq = 0;
        s.Jpeg = 150;
        s.LimitSize = 100000;
        s.FtpPort = 70000;
        s.WebPort = 65535;
        s.StreamFps = 99;
        s.AutoCheck = 7;
        s.Langue = QStringLiteral("fr");
    });
    // The keys on the later pages, stored in forms the controls would write differently; the same
    // rule holds for them.
    QTest::newRow("every later key, as written by hand") << std::function<void(Settings&)>([](Settings& s) {
        s.Https = 1;
        s.Certificate = QStringLiteral("/etc/cam/cert.pem");
        s.Key = QStringLiteral("/etc/cam/key.pem");
        // Blanks of its own, and an entry the server cannot read: both kept as written.
        s.WebUsers = QStringLiteral("  ann:$y$j9T$abc$def   broken ");
        s.WebMetrics = false;
        s.MaxConnections = 77;
        s.FtpProtocol = QStringLiteral("s3");
        s.FtpEndpoint = QStringLiteral("https://s3.example.net");
        s.FtpRegion = QStringLiteral("eu-west-3");
        s.FtpBucket = QStringLiteral("cams");
        s.FtpPathStyle = false;
        s.FtpCacheSeconds = 600;
        s.FtpPublicRead = true;
        s.FtpTimelapsePath = QStringLiteral("films/{yyyy}.mp4");
        s.ArchiveFolder = QStringLiteral("archive");
        s.TimelapseActif = true;
        s.TimelapseAt = QStringLiteral("5:07"); // one digit for the hour
        s.TimelapseFps = 30;
        s.TimelapseQuality = 18;
        s.TimelapseWidth = 1280;
        s.TimelapseFolder = QStringLiteral("films");
        s.TimelapseKeep = 14;
        s.TimelapseUpload = true;
        s.Schedule = 2;
        s.ScheduleFrom = QStringLiteral("6:15");
        s.ScheduleTo = QStringLiteral("22:45");
        s.Latitude = QStringLiteral("48.856613"); // more decimals than the box shows
        s.Longitude = QStringLiteral("+2.3522");
        s.Twilight = 45;
    });
    // The clear password is empty, and a stored value is kept that cannot be opened; confirming
    // without typing must keep that value instead of saving an empty password.
    QTest::newRow("password that cannot be opened") << std::function<void(Settings&)>([](Settings& s) {
        s.FtpPass.clear();
        s.FtpPassUnopened = QStringLiteral("$PXS1$c2VhbGVkIHdpdGggYW5vdGhlciBrZXk=");
    });
}

void TestOptions::unchangedConfirmationChangesNothing()
{
    QFETCH(std::function<void(Settings&)>, stored);
    setSettings([stored](Settings& s) {
        stored(s);
        // The web server stays off in every row, so applying never starts a listener and never
        // records a web line.
        s.WebActif = false;
    });
    const Settings before = m_pub->settings();
    // Counts every settingsChanged emission from here on; an unedited confirmation must produce
    // none.
    QSignalSpy changed(m_pub.get(), &Publisher::settingsChanged);

    auto dialog = openDialog();
    // The dialog shows the stored values; these two checks prove it was filled from the row's
    // settings before the form is read back.
    QCOMPARE(child<QCheckBox>(dialog.get(), "cbPassive")->isChecked(), before.FtpPassive);
    QCOMPARE(child<QLineEdit>(dialog.get(), "edHost")->text(), before.FtpHost);
    const Preferences::Outcome outcome = Preferences::apply(*m_pub, dialog->form(), {});

    // A comparison of the whole Settings, so any key that the round trip through the controls
    // changed would show up here.
    QVERIFY(m_pub->settings() == before);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(history(), QStringList());
    QVERIFY(outcome.webError.isEmpty());
    QVERIFY(!outcome.languageChanged);
}

void TestOptions::everyEditReachesTheSettingsFile()
{
    setSettings([](Settings& s) { s.WebActif = false; });
    auto dialog = openDialog();
    // One edit per control on the first page, then everything is applied in a single confirmation
    // and read back from the settings file.
    child<QSpinBox>(dialog.get(), "seFreq")->setValue(42);
    child<QSlider>(dialog.get(), "tbJpeg")->setValue(33);
    child<QCheckBox>(dialog.get(), "cbFin")->setChecked(true);
    child<FilenameEdit>(dialog.get(), "jvFin")->setText(QStringLiteral("AutoSave/end.jpg"));
    child<QCheckBox>(dialog.get(), "cbFTP")->setChecked(true);
    child<QLineEdit>(dialog.get(), "edHost")->setText(QStringLiteral("ftp.example.org"));
    child<QSpinBox>(dialog.get(), "sePort")->setValue(2100);
    child<QLineEdit>(dialog.get(), "edUser")->setText(QStringLiteral("webcam"));
    child<QLineEdit>(dialog.get(), "edPass")->setText(QStringLiteral("n3w pass"));
    child<QLineEdit>(dialog.get(), "edPath")->setText(QStringLiteral("pub/live.jpg"));
    child<QCheckBox>(dialog.get(), "cbPassive")->setChecked(true);
    // A free port keeps the value valid; the server stays off, so nothing binds to it.
    child<QSpinBox>(dialog.get(), "sePortWeb")->setValue(freePort());
    child<QSpinBox>(dialog.get(), "seStreamFps")->setValue(0);
    child<QCheckBox>(dialog.get(), "cbAutoHide")->setChecked(true);
    // The weekly choice is stored as AutoCheck 2 (day 1, week 2, month 3).
    child<QRadioButton>(dialog.get(), "rbWeek")->setChecked(true);
    // Index 1 is the French entry (dialogLooks checks its text), which is stored as "FR".
    child<QComboBox>(dialog.get(), "CBLangue")->setCurrentIndex(1);
    child<QCheckBox>(dialog.get(), "cbFlood")->setChecked(true);
    child<QCheckBox>(dialog.get(), "cbLimit")->setChecked(false);
    child<QSpinBox>(dialog.get(), "seLimit")->setValue(1234);
    const OptionsForm form = dialog->form();
    Preferences::apply(*m_pub, form, {});

    // Saved and then loaded into fresh defaults, so every check below is about what the file
    // holds, not about what is in memory.
    m_pub->saveSettings();
    Settings read = Settings::defaults();
    SettingsFile::load(SettingsFile::defaultPath(), read);
    QCOMPARE(read.Freq, 42);
    QCOMPARE(read.Jpeg, 33);
    QVERIFY(read.UseEnd);
    QCOMPARE(read.EndImage, QStringLiteral("AutoSave/end.jpg"));
    QVERIFY(read.FtpActif);
    QCOMPARE(read.FtpHost, QStringLiteral("ftp.example.org"));
    QCOMPARE(read.FtpPort, 2100);
    QCOMPARE(read.FtpUser, QStringLiteral("webcam"));
    QCOMPARE(read.FtpPass, QStringLiteral("n3w pass"));
    QCOMPARE(read.FtpPath, QStringLiteral("pub/live.jpg"));
    QVERIFY(read.FtpPassive);
    QVERIFY(!read.WebActif);
    // Compared with the form, because freePort gives a different number on each run.
    QCOMPARE(read.WebPort, form.values.WebPort);
    QCOMPARE(read.StreamFps, 0);
    QVERIFY(read.AutoHide);
    QCOMPARE(read.AutoCheck, 2);
    QCOMPARE(read.Langue, QStringLiteral("FR"));
    QVERIFY(read.AntiFlood);
    QVERIFY(!read.UseLimit);
    QCOMPARE(read.LimitSize, 1234);
    // The history options follow at once.
    QVERIFY(m_history.antiFlood());
    QCOMPARE(m_history.limitSize(), 1234);
}

void TestOptions::typedPasswordReplacesTheUnopenedOne()
{
    // The row's stored value that cannot be opened. Only its presence matters here, not its
    // content.
    const QString unopened = QStringLiteral("$PXS1$c2VhbGVkIHdpdGggYW5vdGhlciBrZXk=");
    setSettings([unopened](Settings& s) {
        s.FtpPass.clear();
        s.FtpPassUnopened = unopened;
    });
    auto dialog = openDialog();
    auto* edPass = child<QLineEdit>(dialog.get(), "edPass");
    // The field starts empty because nothing could be opened, and it still hides what is typed.
    QCOMPARE(edPass->text(), QString());
    QCOMPARE(edPass->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edPass, QStringLiteral("typed"));
    Preferences::apply(*m_pub, dialog->form(), {});
    QCOMPARE(m_pub->settings().FtpPass, QStringLiteral("typed"));
    // Typing a new password clears the unopened value, so the typed one is what gets sealed next
    // time.
    QCOMPARE(m_pub->settings().FtpPassUnopened, QString());

    // Written sealed, and read back as typed.
    m_pub->saveSettings();
    Settings read = Settings::defaults();
    SettingsFile::load(SettingsFile::defaultPath(), read);
    QCOMPARE(read.FtpPass, QStringLiteral("typed"));
}

void TestOptions::updateChoice_data()
{
    // The stored AutoCheck: 0 means off, 1 to 3 mean day, week or month, and any other value is
    // unknown.
    QTest::addColumn<int>("autoCheck");
    QTest::addColumn<bool>("useMaj");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<bool>("toggle"); // click cbUseMaj once
    QTest::addColumn<int>("applied");
    // When the check is off, month is preselected and the radios are disabled; ticking the check
    // enables them and applies 3.
    QTest::newRow("off: monthly preselected, enabled by the check") << 0 << false << "rbMounth" << true << 3;
    QTest::newRow("daily") << 1 << true << "rbDay" << false << 1;
    QTest::newRow("weekly") << 2 << true << "rbWeek" << false << 2;
    QTest::newRow("monthly") << 3 << true << "rbMounth" << false << 3;
    // Unticking turns the check off and applies 0, even though week stays selected.
    QTest::newRow("weekly switched off") << 2 << true << "rbWeek" << true << 0;
    // An unknown value is shown as off with month preselected; confirming without any edit still
    // keeps 9.
    QTest::newRow("unknown value kept") << 9 << false << "rbMounth" << false << 9;
}

void TestOptions::updateChoice()
{
    QFETCH(int, autoCheck);
    QFETCH(bool, useMaj);
    QFETCH(QString, radio);
    QFETCH(bool, toggle);
    QFETCH(int, applied);
    setSettings([autoCheck](Settings& s) {
        s.AutoCheck = autoCheck;
        s.WebActif = false;
    });
    auto dialog = openDialog();
    auto* cbUseMaj = child<QCheckBox>(dialog.get(), "cbUseMaj");
    QCOMPARE(cbUseMaj->isChecked(), useMaj);
    // Exactly one radio is checked, the expected one, and all three are enabled only while the
    // check is ticked.
    for (const char* name : {"rbDay", "rbWeek", "rbMounth"}) {
        auto* rb = child<QRadioButton>(dialog.get(), name);
        QVERIFY2(rb->isChecked() == (radio == QLatin1String(name)), name);
        QVERIFY2(rb->isEnabled() == useMaj, name);
    }
    if (toggle) {
        // A real click, so the toggled handler runs; afterwards the enabled state is the opposite,
        // and the selection is unchanged.
        QTest::mouseClick(cbUseMaj, Qt::LeftButton);
        for (const char* name : {"rbDay", "rbWeek", "rbMounth"})
            QVERIFY2(child<QRadioButton>(dialog.get(), name)->isEnabled() == !useMaj, name);
        QVERIFY(child<QRadioButton>(dialog.get(), qPrintable(radio))->isChecked());
    }
    Preferences::apply(*m_pub, dialog->form(), {});
    QCOMPARE(m_pub->settings().AutoCheck, applied);
}

// --- The offline picture ---------------------------------------------------------------------

void TestOptions::chosenFileIsShortened_data()
{
    QTest::addColumn<QString>("chosen"); // below the program folder when relative
    QTest::addColumn<QString>("stored"); // relative: the program folder is put in front
    QTest::addColumn<bool>("absolute");
    QTest::newRow("program folder") << "end.jpg"
                                    << "end.jpg" << false;
    QTest::newRow("sub-folder") << "AutoSave/2024/end.jpg"
                                << "AutoSave/2024/end.jpg" << false;
    QTest::newRow("elsewhere") << "/srv/pictures/end.jpg"
                               << "/srv/pictures/end.jpg" << true;
}

void TestOptions::chosenFileIsShortened()
{
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    QFETCH(bool, absolute);
    const QString folder = ProgramFolder::path();
    // The program folder's path ends with a separator, so relative rows are joined by plain
    // concatenation.
    const QString path = absolute ? chosen : folder + chosen;

    auto dialog = openDialog();
    child<QCheckBox>(dialog.get(), "cbFin")->setChecked(true);
    auto* jvFin = child<FilenameEdit>(dialog.get(), "jvFin");
    QVERIFY(jvFin->isEnabled());
    // Queues the answer that the browse button's file chooser gives next; the click then puts that
    // path, shortened, into the field.
    FilenameEdit::setNextAnswer(path);
    jvFin->button()->click();
    QCOMPARE(jvFin->text(), stored);

    // Names that only look alike stay whole: another folder whose name begins like the program
    // folder's, and the program folder written in other letter case (another folder here).
    const QString sibling = folder.chopped(1) + QStringLiteral("2/") + QStringLiteral("end.jpg");
    QCOMPARE(Preferences::shortenChosenFile(sibling, folder), sibling);
    const QString otherCase = folder.toUpper() + QStringLiteral("end.jpg");
    // Only meaningful when upper-casing changes the path; otherwise it would repeat the first
    // case.
    if (folder.toUpper() != folder)
        QCOMPARE(Preferences::shortenChosenFile(otherCase, folder), otherCase);
}

void TestOptions::offlinePictureChecked_data()
{
    QTest::addColumn<bool>("useEnd");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("told"); // the warning's message key
    // Names are relative to the program folder, and only a file that exists passes; a folder does
    // not count as a file.
    QTest::newRow("bare name in the program folder") << true << "offline.jpg" << true << "";
    QTest::newRow("sub-folder of the program folder") << true << "AutoSave/offline.jpg" << true << "";
    QTest::newRow("missing") << true << "missing.jpg" << false << "FileNoExist";
    QTest::newRow("empty: none chosen") << true << "" << false << "NoOfflinePicture";
    QTest::newRow("blanks: none chosen") << true << "  " << false << "NoOfflinePicture";
    QTest::newRow("a folder") << true << "AutoSave" << false << "FileNoExist";
    // With the offline picture not used, its name is not checked, and OK closes the dialog.
    QTest::newRow("missing, not used") << false << "missing.jpg" << true << "";
}

void TestOptions::offlinePictureChecked()
{
    QFETCH(bool, useEnd);
    QFETCH(QString, name);
    QFETCH(bool, closes);
    QFETCH(QString, told);
    // Two real pictures, one in the program folder and one in AutoSave, so that the two passing
    // rows have something to find.
    writeJpeg(ProgramFolder::path() + QStringLiteral("offline.jpg"), Qt::red);
    writeJpeg(ProgramFolder::path() + QStringLiteral("AutoSave/offline.jpg"), Qt::blue);
    // The program folder is not the current folder: a bare name is found there all the same.
    QVERIFY(!QFileInfo::exists(QStringLiteral("offline.jpg")));

    // Message boxes are counted rather than shown; the difference tells how many warnings came up.
    const int boxes = MessageBoxes::shownCount();
    auto dialog = openDialog();
    child<QCheckBox>(dialog.get(), "cbFin")->setChecked(useEnd);
    child<FilenameEdit>(dialog.get(), "jvFin")->setText(name);
    // OK runs the check; on a warning the dialog stays open and its result stays Rejected.
    child<QPushButton>(dialog.get(), "btnOK")->click();

    QCOMPARE(dialog->isVisible(), !closes);
    QCOMPARE(dialog->result(), closes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(MessageBoxes::shownCount(), boxes + (closes ? 0 : 1));
    if (!closes) {
        // The message is formatted with the name as typed, blanks included.
        QCOMPARE(MessageBoxes::lastText(), MsgFmt(told, {name}));
        QCOMPARE(MessageBoxes::lastCaption(), Msg(QStringLiteral("Warning")));
        QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    }
}

void TestOptions::leavingTheFileFieldChecksIt()
{
    auto dialog = openDialog();
    // Focus-out happens only in an active window, so the test waits for activation before moving
    // the focus.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    child<QCheckBox>(dialog.get(), "cbFin")->setChecked(true);
    auto* jvFin = child<FilenameEdit>(dialog.get(), "jvFin");
    jvFin->setText(QStringLiteral("missing.jpg"));
    // Entered with a tab reason, as a user tabbing in would do; the check runs when the field
    // loses focus.
    jvFin->lineEdit()->setFocus(Qt::TabFocusReason);
    QVERIFY(jvFin->lineEdit()->hasFocus());

    const int boxes = MessageBoxes::shownCount();
    child<QLineEdit>(dialog.get(), "edHost")->setFocus(Qt::TabFocusReason);
    // Leaving the field shows the warning, possibly once control is back in the event loop, so the
    // count is polled.
    QTRY_COMPARE(MessageBoxes::shownCount(), boxes + 1);
    QCOMPARE(MessageBoxes::lastText(),
             MsgFmt(QStringLiteral("FileNoExist"), {QStringLiteral("missing.jpg")}));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));

    // An existing name passes silently, and leaving the field never closes the dialog.
    writeJpeg(ProgramFolder::path() + QStringLiteral("offline.jpg"), Qt::red);
    jvFin->setText(QStringLiteral("offline.jpg"));
    jvFin->lineEdit()->setFocus(Qt::TabFocusReason);
    child<QLineEdit>(dialog.get(), "edUser")->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents(); // the exit handler runs after the focus has moved
    // Still one box: the existing name added no warning.
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    QVERIFY(dialog->isVisible());
}

// --- Switches and the web server ----------------------------------------------------------------

void TestOptions::switchesAreRecorded_data()
{
    QTest::addColumn<bool>("ftpBefore");
    QTest::addColumn<bool>("ftpAfter");
    QTest::addColumn<bool>("webBefore");
    QTest::addColumn<bool>("webAfter");
    QTest::addColumn<QStringList>("recorded"); // message keys; "WEBEnable" with the port
    QTest::newRow("FTP on") << false << true << false << false << QStringList{"FTPEnable"};
    // FTP is on, with a host and an offline picture to use; switching it off must ask for no
    // upload.
    QTest::newRow("FTP off uploads nothing") << true << false << false << false << QStringList{"FTPDisable"};
    QTest::newRow("web on") << false << false << false << true << QStringList{"WEBEnable"};
    QTest::newRow("web off") << false << false << true << false << QStringList{"WEBDisable"};
    QTest::newRow("both on") << false << true << false << true << QStringList{"FTPEnable", "WEBEnable"};
    // Both stay on: nothing is switched, so nothing is recorded.
    QTest::newRow("no switch") << true << true << true << true << QStringList{};
}

void TestOptions::switchesAreRecorded()
{
    QFETCH(bool, ftpBefore);
    QFETCH(bool, ftpAfter);
    QFETCH(bool, webBefore);
    QFETCH(bool, webAfter);
    QFETCH(QStringList, recorded);
    // The port the server may bind to. WEBEnable messages carry it, and the socket check below
    // talks to it.
    const int port = freePort();
    writeJpeg(ProgramFolder::path() + QStringLiteral("offline.jpg"), Qt::red);
    setSettings([=](Settings& s) {
        s.FtpActif = ftpBefore;
        s.WebActif = webBefore;
        s.WebPort = port;
        s.UseEnd = true;
        s.EndImage = QStringLiteral("offline.jpg");
        s.FtpHost = QStringLiteral("127.0.0.1");
        s.FtpUser = kUser;
    });
    // Starts the server when the row has web on before, and moves the history mark past its lines.
    startWeb();
    QSignalSpy uploads(m_pub.get(), &Publisher::uploadWanted);

    confirm([=](OptionsForm& f) {
        f.values.FtpActif = ftpAfter;
        f.values.WebActif = webAfter;
    });

    QStringList expected;
    for (const QString& key : recorded)
        expected << (key == QLatin1String("WEBEnable") ? MsgFmt(key, {QString::number(port)}) : Msg(key));
    QCOMPARE(history(), expected);
    QCOMPARE(m_pub->settings().FtpActif, ftpAfter);
    QCOMPARE(m_pub->settings().WebActif, webAfter);
    QCOMPARE(webOf(*m_pub).isActive(), webAfter);
    // Proved on a real socket: a status line only when the server should be listening.
    QCOMPARE(statusLine(port).isEmpty(), !webAfter);
    // No upload was asked for in any row, including FTP being switched off.
    QCOMPARE(uploads.count(), 0);
}

void TestOptions::webEnabledOnANewPortInOneConfirmation()
{
    const int oldPort = freePort();
    const int newPort = freePort();
    // freePort does not hold the port it returns, so two calls could return the same number; the
    // test would then prove nothing.
    QVERIFY(oldPort != newPort);
    setSettings([oldPort](Settings& s) {
        s.WebActif = false;
        s.WebPort = oldPort;
    });
    startWeb();

    const Preferences::Outcome outcome = confirm([newPort](OptionsForm& f) {
        f.values.WebActif = true;
        f.values.WebPort = newPort;
    });
    QVERIFY(outcome.webError.isEmpty());
    // Switching the server on and moving it in the same confirmation gives one line, which names
    // the new port.
    QCOMPARE(history(), QStringList{MsgFmt(QStringLiteral("WEBEnable"), {QString::number(newPort)})});
    QVERIFY(m_pub->settings().WebActif);
    QCOMPARE(m_pub->settings().WebPort, newPort);
    QVERIFY(statusLine(newPort).startsWith("HTTP/1.1 "));
    // Nothing answers on the old port, whose number was never bound.
    QCOMPARE(statusLine(oldPort), QByteArray());
}

void TestOptions::portChangeAloneRestartsTheServer()
{
    const int oldPort = freePort();
    setSettings([oldPort](Settings& s) {
        s.WebActif = true;
        s.WebPort = oldPort;
    });
    startWeb();
    QVERIFY(statusLine(oldPort).startsWith("HTTP/1.1 "));
    const int newPort = freePort();

    confirm([newPort](OptionsForm& f) { f.values.WebPort = newPort; });
    // A port change with the server already running is not recorded as a switch.
    QCOMPARE(history(), QStringList());
    // The running server was restarted on the new port and released the old one.
    QCOMPARE(webOf(*m_pub).boundPort(), newPort);
    QVERIFY(statusLine(newPort).startsWith("HTTP/1.1 "));
    QCOMPARE(statusLine(oldPort), QByteArray());
}

void TestOptions::takenPortLeavesTheRestApplied()
{
    QTcpServer squatter;
    // Port 0 lets the system pick a free port, and the squatter keeps that port occupied until the
    // test ends.
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const int taken = squatter.serverPort();
    setSettings([](Settings& s) {
        s.WebActif = false;
        s.Freq = 10;
        s.AutoHide = false;
    });
    startWeb();
    // A running capture timer, so the new frequency can be seen in its interval.
    cycleOf(*m_pub).setTimerOn(true);

    const Preferences::Outcome outcome = confirm([taken](OptionsForm& f) {
        f.values.WebActif = true;
        f.values.WebPort = taken;
        f.values.FtpActif = true;
        f.values.Freq = 7;
        f.values.AutoHide = true;
        f.values.AutoCheck = 1;
        f.values.AntiFlood = true;
    });

    // The error names the port that could not be bound.
    QVERIFY(outcome.webError.contains(QString::number(taken)));
    const Settings& s = m_pub->settings();
    QVERIFY(!s.WebActif); // no flag for a server that is not listening
    QCOMPARE(s.WebPort, taken);
    QVERIFY(!webOf(*m_pub).isActive());
    QVERIFY(s.FtpActif);
    QCOMPARE(s.Freq, 7);
    QVERIFY(s.AutoHide);
    QCOMPARE(s.AutoCheck, 1);
    QVERIFY(s.AntiFlood);
    // Freq 7 becomes a 7000 ms interval: the rest of the confirmation applied even though the
    // server failed.
    QCOMPARE(cycleOf(*m_pub).timerInterval(), 7000);
    // FTP went on without a host: that is said too.
    QCOMPARE(history(),
             (QStringList{Msg(QStringLiteral("FTPEnable")), Msg(QStringLiteral("FTPIncomplete"))}));
}

void TestOptions::takenPortFromTheMenuShowsTheError()
{
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
    const int taken = squatter.serverPort();
    const auto window = startWindow();
    // Queues what the next dialog that opens does: it edits its controls and presses OK, just as a
    // user would from the menu.
    TfrmOptions::setNextAnswer([taken](TfrmOptions& dialog) {
        child<QCheckBox>(&dialog, "cbWeb")->setChecked(true);
        child<QSpinBox>(&dialog, "sePortWeb")->setValue(taken);
        child<QCheckBox>(&dialog, "cbAutoHide")->setChecked(true);
        child<QPushButton>(&dialog, "btnOK")->click();
    });
    const int boxes = MessageBoxes::shownCount();
    window->findChild<QAction*>(QStringLiteral("actOptions"))->trigger();

    // From the menu, the bind failure reaches the user as a single critical box that names the
    // port.
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    QVERIFY2(MessageBoxes::lastText().contains(QString::number(taken)), qPrintable(MessageBoxes::lastText()));
    QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Critical);
    QVERIFY(!window->publisher().settings().WebActif);
    QVERIFY(window->publisher().settings().AutoHide);
    // The menu's web check follows the stored flag, which stayed off.
    QVERIFY(!window->findChild<QAction*>(QStringLiteral("actEnableWeb"))->isChecked());
}

// The tray's entry chosen while the dialog is open brings that one to the front; no second one.
void TestOptions::oneDialogAtATime()
{
    const auto window = startWindow();
    QAction* options = window->findChild<QAction*>(QStringLiteral("actOptions"));
    // Filled in inside the callback and checked once the dialog has closed; -1 means the callback
    // never ran.
    int dialogs = -1;
    bool otherWasActive = false;
    bool backInFront = false;
    QWidget other;
    // Runs while the first dialog is open: another window takes the front, and the action is
    // triggered once more from inside.
    TfrmOptions::setNextAnswer([&](TfrmOptions& dialog) {
        other.show();
        other.activateWindow();
        otherWasActive = QTest::qWaitForWindowActive(&other);
        options->trigger(); // what the tray menu's entry runs
        dialogs = 0;
        // Counts every visible preferences dialog among the top-level windows; exactly one is
        // allowed.
        for (QWidget* w : QApplication::topLevelWidgets())
            dialogs += qobject_cast<TfrmOptions*>(w) && w->isVisible() ? 1 : 0;
        backInFront = QTest::qWaitFor([&dialog] { return dialog.isActiveWindow(); });
        child<QPushButton>(&dialog, "btnAnnuler")->click();
    });
    options->trigger();
    QVERIFY(otherWasActive);
    QCOMPARE(dialogs, 1);
    QVERIFY(backInFront);
    // Closed, the next one opens.
    bool opened = false;
    // A new callback shows that, once the first dialog has closed, the same action opens a dialog
    // again.
    TfrmOptions::setNextAnswer([&](TfrmOptions&) { opened = true; });
    options->trigger();
    QVERIFY(opened);
}

void TestOptions::timerFollowsFreq_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("typed");
    QTest::newRow("changed") << 10 << 5;
    QTest::newRow("unchanged") << 5 << 5;
    // With 0 stored, setting the form's Freq to 1 still leaves 0, and the timer stays off.
    QTest::newRow("stored beyond the range, untouched") << 0 << 1;
}

void TestOptions::timerFollowsFreq()
{
    QFETCH(int, before);
    QFETCH(int, typed);
    setSettings([before](Settings& s) {
        s.Freq = before;
        s.WebActif = false;
    });
    // The timer is started first, so timerActive afterwards reflects Freq; for example Freq 5
    // gives 5000 ms and active, Freq 0 gives inactive.
    cycleOf(*m_pub).setTimerOn(true);
    confirm([typed](OptionsForm& f) { f.values.Freq = typed; });
    const int freq = m_pub->settings().Freq;
    QCOMPARE(freq, before == 0 ? 0 : typed);
    QCOMPARE(cycleOf(*m_pub).timerInterval(), freq * 1000);
    QCOMPARE(cycleOf(*m_pub).timerActive(), freq > 0);
}

// --- Language ----------------------------------------------------------------------------------

void TestOptions::languageSwitchRetranslatesOpenWindows()
{
    const auto owner = startWindow();
    TfrmPixamoor& window = *owner;
    // A history window attached to the main one; its title has to follow the language as well.
    auto* log = new TfrmLog(m_history);
    window.attachLog(log);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents(); // the first show's handler
    // Another window open meanwhile (the text-areas dialog is such a one).
    QWidget other;
    other.setObjectName(QStringLiteral("frmTexte"));
    other.setWindowTitle(QStringLiteral("Zones texte"));
    other.show();
    QAction* actOptions = window.findChild<QAction*>(QStringLiteral("actOptions"));
    QCOMPARE(actOptions->text(), QStringLiteral("&Préférences..."));
    QCOMPARE(log->windowTitle(), QStringLiteral("Historique"));

    // Queues a dialog that picks the language at index and presses OK; the next trigger of the
    // action runs it.
    const auto choose = [](int index) {
        TfrmOptions::setNextAnswer([index](TfrmOptions& dialog) {
            child<QComboBox>(&dialog, "CBLangue")->setCurrentIndex(index);
            child<QPushButton>(&dialog, "btnOK")->click();
        });
    };
    // Index 2 is English and is stored as "US".
    choose(2);
    actOptions->trigger();
    QCOMPARE(window.publisher().settings().Langue, QStringLiteral("US"));
    QCOMPARE(LanguageCode(), QStringLiteral("US"));
    QCOMPARE(actOptions->text(), QStringLiteral("&Preferences..."));
    QCOMPARE(log->windowTitle(), QStringLiteral("History"));
    QCOMPARE(other.windowTitle(), QStringLiteral("Text areas"));
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("&Picture"));
    // The message table was reloaded as well, not only the captions of the open windows.
    QCOMPARE(Msg(QStringLiteral("Warning")), QStringLiteral("Warning"));

    // The same language again: nothing is reloaded or retranslated.
    actOptions->setText(QStringLiteral("untouched"));
    choose(2);
    actOptions->trigger();
    QCOMPARE(actOptions->text(), QStringLiteral("untouched"));

    // Back to automatic: the user's French.
    choose(0);
    actOptions->trigger();
    // Automatic is stored as an empty Langue.
    QCOMPARE(window.publisher().settings().Langue, QString());
    QCOMPARE(actOptions->text(), QStringLiteral("&Préférences..."));
    QCOMPARE(window.menuBar()->actions().first()->text(), QStringLiteral("&Image"));
}

// --- The Test button ---------------------------------------------------------------------------

void TestOptions::testButtonFollowsHostAndUser()
{
    setSettings([](Settings& s) {
        s.FtpHost = QStringLiteral("ftp.example.net");
        s.FtpUser.clear();
    });
    auto dialog = openDialog();
    auto* button = child<QPushButton>(dialog.get(), "btnTestFTP");
    auto* edHost = child<QLineEdit>(dialog.get(), "edHost");
    auto* edUser = child<QLineEdit>(dialog.get(), "edUser");
    // The host is set but the user is empty, so there is nothing to test; the button needs both
    // fields filled.
    QVERIFY(!button->isEnabled());
    QTest::keyClicks(edUser, QStringLiteral("u"));
    QVERIFY(button->isEnabled());
    edHost->clear();
    QVERIFY(!button->isEnabled());
    QTest::keyClicks(edHost, QStringLiteral("h"));
    QVERIFY(button->isEnabled());
}

void TestOptions::testButton_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("capture"); // the newest capture exists
    QTest::addColumn<bool>("ok");
    QTest::newRow("uploaded") << kPassword << true << true;
    QTest::newRow("login refused") << QStringLiteral("wrong") << true << false;
    QTest::newRow("no capture yet") << kPassword << false << false;
}

void TestOptions::testButton()
{
    QFETCH(QString, password);
    QFETCH(bool, capture);
    QFETCH(bool, ok);
    QVERIFY(startFtpServer());
    // Slot 2 is current; captureFile with false gives the newest file, which the Test button
    // sends.
    m_pub->setCaptureSlot(2);
    const QString newest = m_pub->captureFile(QStringLiteral(".jpg"), false);
    QVERIFY(newest.endsWith(QLatin1String("Capture2.jpg")));
    if (capture) {
        // A different picture in the other capture file, so the byte comparison shows that the
        // newest one was sent.
        writeJpeg(m_pub->captureFile(QStringLiteral(".jpg"), true), Qt::gray);
        writeJpeg(newest, Qt::green);
    }
    // The Test button must leave the settings untouched; this copy is compared at the end.
    const Settings before = m_pub->settings();

    auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "edHost")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(dialog.get(), "sePort")->setValue(m_ftp->port());
    child<QLineEdit>(dialog.get(), "edUser")->setText(kUser);
    child<QLineEdit>(dialog.get(), "edPass")->setText(password);
    child<QLineEdit>(dialog.get(), "edPath")->setText(QStringLiteral("test.jpg"));
    child<QCheckBox>(dialog.get(), "cbPassive")->setChecked(true);
    auto* button = child<QPushButton>(dialog.get(), "btnTestFTP");
    const int boxes = MessageBoxes::shownCount();

    button->click();
    // While the test runs, the button is disabled and the wait cursor is shown; both are checked
    // right after the click.
    QVERIFY(dialog->testRunning());
    QVERIFY(!button->isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    button->click(); // disabled: no second test
    // The upload runs in the background; the test waits up to 30 s for it to end.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->testRunning(), 30000);

    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(button->isEnabled());
    if (ok) {
        QCOMPARE(MessageBoxes::lastText(), Msg(QStringLiteral("FTPOk")));
        QCOMPARE(MessageBoxes::lastCaption(), Msg(QStringLiteral("Information")));
        QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Information);
        QCOMPARE(fileBytes(m_ftpRoot + QStringLiteral("/test.jpg")), fileBytes(newest));
    } else {
        // Failures read "<Erreur> FTP : " followed by a reason; more than three characters must
        // follow, and there is no line break and no password.
        const QString prefix = Msg(QStringLiteral("Erreur")) + QStringLiteral(" FTP : ");
        QVERIFY2(MessageBoxes::lastText().startsWith(prefix), qPrintable(MessageBoxes::lastText()));
        QVERIFY2(MessageBoxes::lastText().size() > prefix.size() + 3, qPrintable(MessageBoxes::lastText()));
        QVERIFY(!MessageBoxes::lastText().contains(u'\n'));
        QVERIFY(!MessageBoxes::lastText().contains(password));
        QCOMPARE(MessageBoxes::lastCaption(), Msg(QStringLiteral("Warning")));
        QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
        QVERIFY(!QFileInfo::exists(m_ftpRoot + QStringLiteral("/test.jpg")));
    }
    // A test records nothing and changes no setting or status.
    QCOMPARE(history(), QStringList());
    QVERIFY(m_pub->settings() == before);
    QCOMPARE(m_pub->ftpStatus(), QString());
}

void TestOptions::testButtonOffersTrust_data()
{
    QTest::addColumn<int>("protocol"); // 1 FTPS, 2 SFTP, 3 S3 at an https:// endpoint
    QTest::addColumn<bool>("trust");
    QTest::newRow("FTPS certificate trusted") << 1 << true;
    QTest::newRow("FTPS certificate declined") << 1 << false;
    QTest::newRow("SFTP host key trusted") << 2 << true;
    QTest::newRow("SFTP host key declined") << 2 << false;
    QTest::newRow("S3 certificate trusted") << 3 << true;
    QTest::newRow("S3 certificate declined") << 3 << false;
}

void TestOptions::testButtonOffersTrust()
{
    QFETCH(int, protocol);
    QFETCH(bool, trust);
    // The served folder for FTPS and SFTP; the S3 server keeps what it receives itself.
    const QString root = m_dir->filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    // All three servers are made, but only the row's protocol starts one; the others stay idle
    // until the end of the test.
    FtpTestServer ftps;
    SftpTestServer sftp;
    S3TestServer s3;
    if (protocol == 3) {
        // A self-signed certificate, and the endpoint and bucket the dialog keeps as they are.
        const QString cert = m_dir->filePath(QStringLiteral("s3-cert.pem"));
        const QString key = m_dir->filePath(QStringLiteral("s3-key.pem"));
        if (!QFileInfo::exists(cert)) {
            const Run made =
                runToEnd(QStringLiteral("openssl"),
                         {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                         60000);
            QVERIFY2(made.finished && made.exitCode == 0, made.err.constData());
        }
        S3TestServer::Options options;
        options.access = kUser;
        options.secret = kPassword;
        options.tlsCert = cert;
        options.tlsKey = key;
        QVERIFY(s3.start(options));
        Settings s = m_pub->settings();
        s.FtpEndpoint = QStringLiteral("https://127.0.0.1:%1").arg(s3.port());
        s.FtpRegion = options.region;
        s.FtpBucket = QStringLiteral("pictures");
        // S3 reads its endpoint, region and bucket from the settings, and the dialog keeps them,
        // so they are applied before it opens.
        m_pub->applySettings(s);
    } else if (protocol == 1) {
        FtpTestServer::Options options;
        options.user = kUser;
        options.password = kPassword;
        options.tlsCert = m_dir->filePath(QStringLiteral("server.pem"));
        QVERIFY(ftps.start(root, m_dir->filePath(QStringLiteral("ftps.log")), options));
    } else {
        SftpTestServer::Options options;
        options.user = kUser;
        options.password = kPassword;
        QVERIFY(sftp.start(root, m_dir->filePath(QStringLiteral("sftp.log")), options));
    }
    // The newest capture, which is the file the Test button uploads.
    writeJpeg(m_pub->captureFile(QStringLiteral(".jpg")), Qt::green);
    // The SSH known-hosts file under the test's own HOME, written only once a host key is trusted.
    const QString knownHosts = m_dir->filePath(QStringLiteral("user/.ssh/known_hosts"));

    auto dialog = openDialog();
    auto* port = child<QSpinBox>(dialog.get(), "sePort");
    // A new dialog starts on plain FTP and its port 21.
    QCOMPARE(port->value(), 21);
    child<QComboBox>(dialog.get(), "CBProtocol")->setCurrentIndex(protocol);
    // The protocol's own port replaces the other protocol's.
    QCOMPARE(port->value(), protocol == 2 ? 22 : protocol == 3 ? 443 : 21);
    child<QLineEdit>(dialog.get(), "edHost")->setText(QStringLiteral("127.0.0.1"));
    port->setValue(protocol == 1 ? ftps.port() : sftp.port());
    child<QLineEdit>(dialog.get(), "edUser")->setText(kUser);
    child<QLineEdit>(dialog.get(), "edPass")->setText(kPassword);
    child<QLineEdit>(dialog.get(), "edPath")->setText(QStringLiteral("test.jpg"));
    child<QCheckBox>(dialog.get(), "cbPassive")->setChecked(true);
    auto* cert = child<QLineEdit>(dialog.get(), "edCert");
    const int boxes = MessageBoxes::shownCount();

    // The next message box, the trust question, is answered Yes or No.
    MessageBoxes::setNextAnswer(trust ? QMessageBox::Yes : QMessageBox::No);
    child<QPushButton>(dialog.get(), "btnTestFTP")->click();
    // Trusting gives two boxes, the question and then the success message after the second
    // attempt; declining gives the question alone.
    QTRY_COMPARE_WITH_TIMEOUT(MessageBoxes::shownCount(), boxes + (trust ? 2 : 1), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->testRunning(), 30000);
    QCOMPARE(MessageBoxes::shownCount(), boxes + (trust ? 2 : 1));
    // FTPS stores the file at the served root, and SFTP stores it under the user's home folder
    // inside that root.
    const QString stored = protocol == 1
                               ? root + QStringLiteral("/test.jpg")
                               : root + QStringLiteral("/home/") + kUser + QStringLiteral("/test.jpg");
    auto uploaded = [&] {
        if (protocol != 3)
            return QFileInfo::exists(stored);
        // For S3, exactly one request must have reached the server and been stored.
        const QList<QJsonObject> requests = s3.requests();
        return requests.size() == 1 &&
               requests.first().value(QStringLiteral("outcome")).toString() == QLatin1String("stored");
    };
    if (trust) {
        // Trusted, tested again, and through.
        QCOMPARE(MessageBoxes::lastText(), Msg(QStringLiteral("FTPOk")));
        QVERIFY(uploaded());
        if (protocol == 3) {
            QCOMPARE(cert->text().size(), 95);
            QCOMPARE(dialog->form().values.FtpProtocol, QStringLiteral("S3"));
        } else if (protocol == 1) {
            QCOMPARE(cert->text().size(), 95);
            const OptionsForm form = dialog->form();
            QCOMPARE(form.values.FtpTrustedCert, cert->text());
            QCOMPARE(form.values.FtpProtocol, QStringLiteral("FTPS"));
        } else {
            QVERIFY(
                fileBytes(knownHosts)
                    .contains(
                        QStringLiteral("[127.0.0.1]:%1 %2").arg(sftp.port()).arg(sftp.hostKey()).toUtf8()));
        }
    } else {
        QVERIFY(!uploaded());
        // Declining keeps nothing: no certificate in the field and no known-hosts file.
        QCOMPARE(cert->text(), QString());
        QVERIFY(!QFileInfo::exists(knownHosts));
        QCOMPARE(MessageBoxes::lastCaption(), Msg(QStringLiteral("Warning")));
        // The question shows what the user would trust.
        QVERIFY2(MessageBoxes::lastText().contains(protocol != 2 ? QStringLiteral("SHA-256")
                                                                 : QStringLiteral("ssh-ed25519 SHA256:")),
                 qPrintable(MessageBoxes::lastText()));
    }
}

void TestOptions::testButtonTellsArchiveRefusal()
{
    QVERIFY(startFtpServer());
    writeJpeg(m_pub->captureFile(QStringLiteral(".jpg")), Qt::green);
    auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "edHost")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(dialog.get(), "sePort")->setValue(m_ftp->port());
    child<QLineEdit>(dialog.get(), "edUser")->setText(kUser);
    child<QLineEdit>(dialog.get(), "edPass")->setText(kPassword);
    child<QLineEdit>(dialog.get(), "edPath")->setText(QStringLiteral("test.jpg"));
    child<QCheckBox>(dialog.get(), "cbPassive")->setChecked(true);
    // A folder of the archive name is the live file itself: the server cannot make it.
    child<QLineEdit>(dialog.get(), "edArchive")->setText(QStringLiteral("test.jpg/%t.jpg"));
    const int boxes = MessageBoxes::shownCount();
    child<QPushButton>(dialog.get(), "btnTestFTP")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->testRunning(), 30000);
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    // The live picture got through before the archive step failed.
    QVERIFY(QFileInfo::exists(m_ftpRoot + QStringLiteral("/test.jpg")));
    QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    const QString text = MessageBoxes::lastText();
    // The reason starts with the archive path and carries the server's 550 reply.
    QVERIFY2(text.startsWith(Msg(QStringLiteral("Erreur")) + QStringLiteral(" FTP : test.jpg/")) &&
                 text.contains(QStringLiteral("550")),
             qPrintable(text));
}

void TestOptions::closingDuringATestDropsItsResult_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("cancelled") << false;
    QTest::newRow("destroyed") << true;
}

void TestOptions::closingDuringATestDropsItsResult()
{
    QFETCH(bool, destroy);
    QVERIFY(startFtpServer());
    writeJpeg(m_pub->captureFile(QStringLiteral(".jpg"), false), Qt::green);
    auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "edHost")->setText(QStringLiteral("127.0.0.1"));
    child<QSpinBox>(dialog.get(), "sePort")->setValue(m_ftp->port());
    child<QLineEdit>(dialog.get(), "edUser")->setText(kUser);
    child<QLineEdit>(dialog.get(), "edPass")->setText(kPassword);
    child<QCheckBox>(dialog.get(), "cbPassive")->setChecked(true);
    // Watches the uploader itself, because its test still runs to the end after the dialog has
    // gone.
    QSignalSpy finished(&ftpOf(*m_pub), &FtpUploader::testFinished);
    const int boxes = MessageBoxes::shownCount();

    child<QPushButton>(dialog.get(), "btnTestFTP")->click();
    QVERIFY(dialog->testRunning());
    // Either destroyed or cancelled while the test runs; in both cases the result must show no
    // box.
    if (destroy)
        dialog.reset();
    else
        child<QPushButton>(dialog.get(), "btnAnnuler")->click();
    // The wait cursor goes away at once, without waiting for the upload to end.
    QVERIFY(!QApplication::overrideCursor());

    QVERIFY(finished.wait(30000));
    // Delivers the queued result, which must not reach the dialog that has gone.
    QCoreApplication::processEvents();
    QCOMPARE(MessageBoxes::shownCount(), boxes);
    // The upload itself completed: argument 1 of testFinished carries the result.
    QCOMPARE(finished.first().at(1).value<FtpUpload::Result>().outcome, FtpUpload::Result::Outcome::Uploaded);
}

void TestOptions::uploadRefreshesTheOpenDialog()
{
    QVERIFY(startFtpServer());
    const QString picture = m_dir->filePath(QStringLiteral("picture.jpg"));
    writeJpeg(picture, Qt::yellow);
    setSettings([this](Settings& s) {
        s.FtpHost = QStringLiteral("127.0.0.1");
        s.FtpPort = m_ftp->port();
        s.FtpUser = kUser;
        s.FtpPass = kPassword;
        s.FtpPassive = true;
        s.FtpPath = QStringLiteral("live.jpg");
    });
    auto dialog = openDialog();
    auto* lblFTP = child<QLabel>(dialog.get(), "lblFTP");
    // Empty while no upload has happened.
    QCOMPARE(lblFTP->text(), QString());

    // A real upload through the publisher, while the dialog is open.
    m_pub->SendFTP(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pub->ftpStatus().isEmpty(), 30000);
    QVERIFY(m_pub->ftpStatus().startsWith(Msg(QStringLiteral("FTPUpdt"))));
    // The open dialog shows the new status at once, and the label is visible.
    QCOMPARE(lblFTP->text(), m_pub->ftpStatus());
    QVERIFY(lblFTP->isVisible());
}

// --- The later keys ------------------------------------------------------------------------------

void TestOptions::everyLaterKeyRoundTrips_data()
{
    using Edit = std::function<void(TfrmOptions&)>;
    QTest::addColumn<Edit>("edit");
    // A pointer to a Settings member, read and written through std::visit below.
    QTest::addColumn<SettingField>("field");
    QTest::addColumn<QVariant>("expected");
    // Each builder returns a change that finds one control by name and sets it as a user would.
    auto text = [](const char* name, const QString& value) {
        return Edit([=](TfrmOptions& d) { child<QLineEdit>(&d, name)->setText(value); });
    };
    auto file = [](const char* name, const QString& value) {
        return Edit([=](TfrmOptions& d) { child<FilenameEdit>(&d, name)->setText(value); });
    };
    auto number = [](const char* name, int value) {
        return Edit([=](TfrmOptions& d) { child<QSpinBox>(&d, name)->setValue(value); });
    };
    auto tick = [](const char* name, bool value) {
        return Edit([=](TfrmOptions& d) { child<QAbstractButton>(&d, name)->setChecked(value); });
    };
    auto time = [](const char* name, QTime value) {
        return Edit([=](TfrmOptions& d) { child<QTimeEdit>(&d, name)->setTime(value); });
    };
    auto degrees = [](const char* name, double value) {
        return Edit([=](TfrmOptions& d) { child<QDoubleSpinBox>(&d, name)->setValue(value); });
    };
    // A folder chosen with the browse button.
    auto browse = [](const char* name, const QString& below) {
        return Edit([=](TfrmOptions& d) {
            // Relative names are made absolute under the program folder, as the file chooser would
            // return them.
            const QString chosen = below.startsWith(u'/') ? below : ProgramFolder::path() + below;
            FilenameEdit::setNextAnswer(chosen);
            child<FilenameEdit>(&d, name)->button()->click();
        });
    };
    auto row = [](const char* name, const Edit& edit, SettingField field, const QVariant& expected) {
        QTest::newRow(name) << edit << field << expected;
    };
    row("Https both", tick("rbHttpsBoth", true), &Settings::Https, 1);
    row("Https only", tick("rbHttpsOnly", true), &Settings::Https, 2);
    row("Certificate", file("jvCertificate", "/etc/cam/cert.pem"), &Settings::Certificate,
        "/etc/cam/cert.pem");
    row("Key", file("jvKey", "/etc/cam/key.pem"), &Settings::Key, "/etc/cam/key.pem");
    row("Metrics", tick("cbMetrics", false), &Settings::WebMetrics, false);
    row("MaxConnections", number("seMaxConnections", 250), &Settings::MaxConnections, 250);
    // Blanks around the endpoint are removed when it is stored.
    row("Endpoint, trimmed", text("edEndpoint", " https://s3.example.net "), &Settings::FtpEndpoint,
        "https://s3.example.net");
    row("Region", text("edRegion", "eu-west-3"), &Settings::FtpRegion, "eu-west-3");
    row("Bucket", text("edBucket", "cams"), &Settings::FtpBucket, "cams");
    row("PathStyle", tick("cbPathStyle", false), &Settings::FtpPathStyle, false);
    row("CacheSeconds", number("seCacheSeconds", 600), &Settings::FtpCacheSeconds, 600);
    row("PublicRead", tick("cbPublicRead", true), &Settings::FtpPublicRead, true);
    row("TimelapsePath", text("edTimelapsePath", "films/{yyyy}.mp4"), &Settings::FtpTimelapsePath,
        "films/{yyyy}.mp4");
    // A folder chosen below the program folder is stored relative and ends with a separator, for
    // example "archive" becomes "archive/".
    row("ArchiveFolder browsed below the program folder", browse("jvArchiveFolder", "archive"),
        &Settings::ArchiveFolder, "archive/");
    row("ArchiveFolder browsed elsewhere", browse("jvArchiveFolder", "/srv/cam"), &Settings::ArchiveFolder,
        "/srv/cam/");
    row("Timelapse Actif", tick("cbTimelapse", true), &Settings::TimelapseActif, true);
    // Times are stored with two digits for the hour, for example 5:30 becomes "05:30".
    row("Timelapse At", time("teTimelapseAt", QTime(5, 30)), &Settings::TimelapseAt, "05:30");
    row("Timelapse Fps", number("seTimelapseFps", 30), &Settings::TimelapseFps, 30);
    row("Timelapse Quality", number("seTimelapseQuality", 18), &Settings::TimelapseQuality, 18);
    row("Timelapse Width", number("seTimelapseWidth", 1280), &Settings::TimelapseWidth, 1280);
    row("Timelapse Folder", browse("jvTimelapseFolder", "films"), &Settings::TimelapseFolder, "films/");
    row("Timelapse Keep", number("seTimelapseKeep", 14), &Settings::TimelapseKeep, 14);
    row("Timelapse Upload", tick("cbTimelapseUpload", true), &Settings::TimelapseUpload, true);
    row("Schedule daylight", tick("rbDaylight", true), &Settings::Schedule, 1);
    row("Schedule between", tick("rbBetween", true), &Settings::Schedule, 2);
    row("From", time("teFrom", QTime(6, 15)), &Settings::ScheduleFrom, "06:15");
    row("To", time("teTo", QTime(22, 45)), &Settings::ScheduleTo, "22:45");
    // The coordinate is stored as text, with the decimals as entered.
    row("Latitude", degrees("seLatitude", 48.8566), &Settings::Latitude, "48.8566");
    row("Longitude west", degrees("seLongitude", -2.35), &Settings::Longitude, "-2.35");
    row("Twilight", number("seTwilight", 45), &Settings::Twilight, 45);
}

void TestOptions::everyLaterKeyRoundTrips()
{
    QFETCH(std::function<void(TfrmOptions&)>, edit);
    QFETCH(SettingField, field);
    QFETCH(QVariant, expected);
    setSettings([](Settings& s) { s.WebActif = false; });
    const Settings before = m_pub->settings();
    // Reads the chosen member as a QVariant; int, bool and QString are the only types turned into
    // values, and any other type gives an empty QVariant.
    auto valueOf = [&field](const Settings& s) {
        return std::visit(
            [&s](auto member) -> QVariant {
                using Value = std::remove_cvref_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<Value, int> || std::is_same_v<Value, bool> ||
                              std::is_same_v<Value, QString>)
                    return QVariant::fromValue(s.*member);
                else
                    return QVariant();
            },
            field);
    };
    // The expected value must differ from the stored one; otherwise the row would pass without any
    // edit.
    QVERIFY(valueOf(before) != expected);

    auto dialog = openDialog();
    edit(*dialog);
    Preferences::apply(*m_pub, dialog->form(), {});
    QCOMPARE(valueOf(m_pub->settings()), expected);
    // That key alone changed: no control writes into another's key.
    Settings others = m_pub->settings();
    std::visit([&](auto member) { others.*member = before.*member; }, field);
    QVERIFY(others == before);

    // The same value must survive writing and reading the settings file.
    m_pub->saveSettings();
    Settings read = Settings::defaults();
    SettingsFile::load(SettingsFile::defaultPath(), read);
    QCOMPARE(valueOf(read), expected);
}

void TestOptions::fieldsThatDoNotApply_data()
{
    using Change = std::function<void(Settings&)>;
    using Act = std::function<void(TfrmOptions&)>;
    QTest::addColumn<Change>("stored");
    QTest::addColumn<Act>("act"); // what the user does once the dialog is open
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("shown"); // on the pages that are not the first
    QTest::addColumn<QStringList>("hidden");
    // Most rows just open the dialog; the others click a control first.
    const Act nothing = [](TfrmOptions&) {};
    auto protocol = [](const char* name) {
        return Change([=](Settings& s) { s.FtpProtocol = QString::fromLatin1(name); });
    };
    auto choose = [](int index) {
        return Act([=](TfrmOptions& d) { child<QComboBox>(&d, "CBProtocol")->setCurrentIndex(index); });
    };
    auto click = [](const char* name) {
        return Act([=](TfrmOptions& d) { child<QAbstractButton>(&d, name)->click(); });
    };
    // Protocol-specific group boxes and the label shown when a protocol has no fields of its own.
    const QStringList noProtocolPart{"lblNoProtocolFields"};
    const QStringList protocolParts{"GroupBox9", "GroupBox10"};
    QTest::newRow("FTP") << protocol("FTP") << nothing
                         << QStringList{"edHost", "sePort", "cbPassive", "cbSafeReplace"}
                         << QStringList{"edCert"} << noProtocolPart << protocolParts;
    QTest::newRow("FTPS") << protocol("FTPS") << nothing
                          << QStringList{"edHost", "sePort", "cbPassive", "edCert"} << QStringList{}
                          << noProtocolPart << protocolParts;
    // SFTP has no passive mode and no certificate field.
    QTest::newRow("SFTP") << protocol("SFTP") << nothing << QStringList{"edHost", "sePort", "cbSafeReplace"}
                          << QStringList{"cbPassive", "edCert"} << noProtocolPart << protocolParts;
    QTest::newRow("SFTP chosen in the list")
        << protocol("FTPS") << choose(2) << QStringList{"edHost", "sePort"}
        << QStringList{"cbPassive", "edCert"} << noProtocolPart << protocolParts;
    // S3 needs no host or port but does use the certificate field; its group is shown and the
    // others are hidden.
    QTest::newRow("S3") << protocol("S3") << nothing << QStringList{"edCert", "edUser", "edPath"}
                        << QStringList{"edHost", "sePort", "cbPassive", "cbSafeReplace"}
                        << QStringList{"GroupBox9"} << QStringList{"GroupBox10", "lblNoProtocolFields"};
    QTest::newRow("WebDAV chosen in the list")
        << protocol("FTP") << choose(4) << QStringList{"edHost", "edCert", "cbSafeReplace"}
        << QStringList{"sePort", "cbPassive"} << QStringList{"GroupBox10"}
        << QStringList{"GroupBox9", "lblNoProtocolFields"};
    // With capture always on, neither the time range nor the place fields apply.
    QTest::newRow("capture always") << Change([](Settings& s) {
        s.Schedule = 0;
    }) << nothing << QStringList{} << QStringList{"teFrom", "teTo", "seLatitude", "seLongitude", "seTwilight"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("capture by daylight") << Change([](Settings& s) { s.Schedule = 1; }) << nothing
                                         << QStringList{"seLatitude", "seLongitude", "seTwilight"}
                                         << QStringList{"teFrom", "teTo"} << QStringList{} << QStringList{};
    QTest::newRow("capture between, clicked")
        << Change([](Settings& s) { s.Schedule = 1; }) << click("rbBetween") << QStringList{"teFrom", "teTo"}
        << QStringList{"seLatitude", "seLongitude", "seTwilight"} << QStringList{} << QStringList{};
    QTest::newRow("HTTP only") << Change([](Settings& s) { s.Https = 0; }) << nothing << QStringList{}
                               << QStringList{"jvCertificate", "jvKey"} << QStringList{} << QStringList{};
    QTest::newRow("HTTPS switched on")
        << Change([](Settings& s) { s.Https = 0; }) << click("rbHttpsOnly")
        << QStringList{"jvCertificate", "jvKey"} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("no daily video") << Change([](Settings& s) { s.TimelapseActif = false; }) << nothing
                                    << QStringList{"seTimelapseFps", "seTimelapseQuality", "seTimelapseWidth",
                                                   "jvTimelapseFolder"}
                                    << QStringList{"teTimelapseAt", "seTimelapseKeep", "cbTimelapseUpload"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("daily video switched on")
        << Change([](Settings& s) { s.TimelapseActif = false; }) << click("cbTimelapse")
        << QStringList{"teTimelapseAt", "seTimelapseKeep", "cbTimelapseUpload"} << QStringList{}
        << QStringList{} << QStringList{};
    // Without a local archive there is nothing to make a video from, so the timelapse page shows a
    // notice.
    QTest::newRow("no local archive: the timelapse page says so")
        << Change([](Settings& s) { s.ArchiveFolder.clear(); }) << nothing << QStringList{} << QStringList{}
        << QStringList{"lblNoArchive"} << QStringList{};
    QTest::newRow("local archive chosen")
        << Change([](Settings& s) { s.ArchiveFolder = QStringLiteral("archive/"); }) << nothing
        << QStringList{} << QStringList{} << QStringList{} << QStringList{"lblNoArchive"};
}

void TestOptions::fieldsThatDoNotApply()
{
    QFETCH(std::function<void(Settings&)>, stored);
    QFETCH(std::function<void(TfrmOptions&)>, act);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    setSettings(stored);
    auto dialog = openDialog();
    act(*dialog);
    for (const QString& name : enabled)
        QVERIFY2(child<QWidget>(dialog.get(), qPrintable(name))->isEnabled(), qPrintable(name));
    for (const QString& name : disabled)
        QVERIFY2(!child<QWidget>(dialog.get(), qPrintable(name))->isEnabled(), qPrintable(name));
    auto* pages = child<QTabWidget>(dialog.get(), "PageControl1");
    // Two passes: names in shown must be visible, names in hidden must not be.
    for (const bool visible : {true, false}) {
        for (const QString& name : visible ? shown : hidden) {
            auto* widget = child<QWidget>(dialog.get(), qPrintable(name));
            // On its own page, as the user sees it there.
            for (QWidget* page = widget; page; page = page->parentWidget()) {
                if (pages->indexOf(page) >= 0)
                    pages->setCurrentWidget(page);
            }
            QVERIFY2(widget->isVisible() == visible, qPrintable(name));
        }
    }
}

void TestOptions::portsWithoutSeparator_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("langue");
    QTest::newRow("French") << "fr_FR"
                            << "FR";
    QTest::newRow("English") << "en_US"
                             << "US";
}

void TestOptions::portsWithoutSeparator()
{
    QFETCH(QString, locale);
    QFETCH(QString, langue);
    // The current default locale, put back by the scope guard even when a check below returns
    // early.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    LoadLanguageTable(langue);
    setSettings([](Settings& s) {
        s.FtpPort = 2121;
        s.WebPort = 12345;
        s.LimitSize = 12345;
        s.MaxConnections = 10000;
    });
    auto dialog = openDialog();
    // Ports and counts show no group separator, even in a locale that groups digits.
    QCOMPARE(child<QSpinBox>(dialog.get(), "sePort")->text(), QStringLiteral("2121"));
    QCOMPARE(child<QSpinBox>(dialog.get(), "sePortWeb")->text(), QStringLiteral("12345"));
    QCOMPARE(child<QSpinBox>(dialog.get(), "seMaxConnections")->text(), QStringLiteral("10000"));
    // Amounts keep their grouping, so the locale here does group.
    QCOMPARE(child<QSpinBox>(dialog.get(), "seLimit")->text(), QLocale(locale).toString(12345));
    // Makes sure the locale groups 12345 at all; otherwise the separator-free checks above would
    // prove nothing.
    QVERIFY(QLocale(locale).toString(12345) != QStringLiteral("12345"));
    // Typed without a separator, read as typed.
    auto* port = child<QSpinBox>(dialog.get(), "sePort");
    // Replaces the whole text, so the typed digits are read as the full value.
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("4021"));
    QCOMPARE(dialog->form().values.FtpPort, 4021);
}

void TestOptions::webUsers()
{
    setSettings([](Settings& s) { s.WebUsers.clear(); });
    auto dialog = openDialog();
    auto* list = child<QListWidget>(dialog.get(), "lbUsers");
    auto* name = child<QLineEdit>(dialog.get(), "edWebUser");
    auto* password = child<QLineEdit>(dialog.get(), "edWebPassword");
    auto* noUser = child<QLabel>(dialog.get(), "lblNoUser");
    // Page 1 holds the users; it is selected so that isVisible reports the label itself.
    child<QTabWidget>(dialog.get(), "PageControl1")->setCurrentIndex(1);
    QVERIFY(noUser->isVisible());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    const QString first = QStringLiteral("Sêcret-1 ok");
    const QString second = QStringLiteral("an0ther");

    QTest::keyClicks(name, QStringLiteral("ann"));
    password->setText(first); // beyond what the test's keyboard types
    child<QPushButton>(dialog.get(), "btnAddUser")->click();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("ann"));
    QCOMPARE(password->text(), QString());
    QVERIFY(!noUser->isVisible());
    QString users = dialog->form().values.WebUsers;
    // Stored as "name:hash" with a hash beginning "$y$"; the clear password is not in it.
    QVERIFY2(users.startsWith(QLatin1String("ann:$y$")), qPrintable(users));
    QVERIFY(!users.contains(first));
    // mid(4) skips "ann:", which is four characters, and leaves the hash that the server checks.
    QVERIFY(WebLogin::matches(first.toUtf8(), users.mid(4).toLatin1()));

    // A new password: a new hash, the old password no longer passes.
    list->setCurrentRow(0);
    QTest::keyClicks(password, second);
    child<QPushButton>(dialog.get(), "btnSetPassword")->click();
    users = dialog->form().values.WebUsers;
    QVERIFY(WebLogin::matches(second.toUtf8(), users.mid(4).toLatin1()));
    QVERIFY(!WebLogin::matches(first.toUtf8(), users.mid(4).toLatin1()));

    // Applied and written: the server reads it, and no clear password is anywhere in the file.
    QTest::keyClicks(name, QStringLiteral("bob"));
    password->setText(first);
    child<QPushButton>(dialog.get(), "btnAddUser")->click();
    Preferences::apply(*m_pub, dialog->form(), {});
    // Parsed the way the server reads it: no bad entries, two users, bob second.
    const WebLogin::Users parsed = WebLogin::parseUsers(m_pub->settings().WebUsers);
    QCOMPARE(parsed.bad, QStringList());
    QCOMPARE(parsed.users.size(), 2);
    QCOMPARE(parsed.users.at(1).name, QStringLiteral("bob"));
    QVERIFY(WebLogin::matches(first.toUtf8(), parsed.users.at(1).hash));
    m_pub->saveSettings();
    const QByteArray ini = fileBytes(SettingsFile::defaultPath());
    QVERIFY(ini.contains("Users=ann:$y$"));
    // Neither the UTF-8 nor the Latin-1 form of either clear password is written to the file.
    for (const QString& clear : {first, second})
        QVERIFY(!ini.contains(clear.toUtf8()) && !ini.contains(clear.toLatin1()));

    // Removed: the list is empty again, and the warning is back.
    list->setCurrentRow(0);
    child<QPushButton>(dialog.get(), "btnRemoveUser")->click();
    list->setCurrentRow(0);
    child<QPushButton>(dialog.get(), "btnRemoveUser")->click();
    QCOMPARE(list->count(), 0);
    QCOMPARE(dialog->form().values.WebUsers, QString());
    QVERIFY(noUser->isVisible());
    // With no user left, Remove is disabled.
    QVERIFY(!child<QPushButton>(dialog.get(), "btnRemoveUser")->isEnabled());
}

void TestOptions::webUserRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("told");
    QTest::newRow("no name") << ""
                             << "pw"
                             << "UserBadName";
    QTest::newRow("colon in the name") << "a:b"
                                       << "pw"
                                       << "UserBadName";
    QTest::newRow("blank in the name") << "a b"
                                       << "pw"
                                       << "UserBadName";
    // Names have to fit Windows-1252; these characters do not.
    QTest::newRow("beyond Windows-1252") << QStringLiteral("名前") << "pw"
                                         << "UserBadName";
    QTest::newRow("name taken") << "ann"
                                << "pw"
                                << "UserTaken";
    QTest::newRow("no password") << "bob"
                                 << ""
                                 << "UserNoPassword";
    QTest::newRow("password too long")
        << "bob" << QString(WebLogin::kLongestPassword + 1, u'x') << "UserLongPassword";
}

void TestOptions::webUserRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, told);
    // The stored user ann already has a hash, so adding "ann" is refused as taken.
    const QString stored =
        QStringLiteral("ann:") + QString::fromLatin1(WebLogin::hashPassword(QStringLiteral("a")));
    setSettings([stored](Settings& s) { s.WebUsers = stored; });
    auto dialog = openDialog();
    child<QLineEdit>(dialog.get(), "edWebUser")->setText(name);
    child<QLineEdit>(dialog.get(), "edWebPassword")->setText(password);
    const int boxes = MessageBoxes::shownCount();
    child<QPushButton>(dialog.get(), "btnAddUser")->click();
    QCOMPARE(MessageBoxes::shownCount(), boxes + 1);
    // The message is formatted with the name as typed.
    QCOMPARE(MessageBoxes::lastText(), MsgFmt(told, {name}));
    QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    // Nothing lost: the list and what was typed stay.
    QCOMPARE(dialog->form().values.WebUsers, stored);
    QCOMPARE(child<QListWidget>(dialog.get(), "lbUsers")->count(), 1);
    QCOMPARE(child<QLineEdit>(dialog.get(), "edWebUser")->text(), name);
}

void TestOptions::uploadWithoutHost_data()
{
    QTest::addColumn<bool>("wasOn");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<bool>("told");
    QTest::newRow("FTP on, no host") << false << "FTP"
                                     << ""
                                     << "me"
                                     << "" << true;
    QTest::newRow("FTP on, no user") << false << "FTP"
                                     << "ftp.example.net"
                                     << ""
                                     << "" << true;
    QTest::newRow("FTP on, complete") << false << "FTP"
                                      << "ftp.example.net"
                                      << "me"
                                      << "" << false;
    QTest::newRow("S3 on, no bucket") << false << "S3"
                                      << ""
                                      << "key"
                                      << "" << true;
    // S3 needs a bucket and a user but no host; with both present nothing is said.
    QTest::newRow("S3 on, complete without a host") << false << "S3"
                                                    << ""
                                                    << "key"
                                                    << "cams" << false;
    // Upload was already on, so the rule that applies when switching it on does not fire.
    QTest::newRow("on already, still incomplete") << true << "FTP"
                                                  << ""
                                                  << "me"
                                                  << "" << false;
}

void TestOptions::uploadWithoutHost()
{
    QFETCH(bool, wasOn);
    QFETCH(QString, protocol);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, bucket);
    QFETCH(bool, told);
    setSettings([=](Settings& s) {
        s.FtpActif = wasOn;
        s.FtpProtocol = protocol;
        s.FtpHost = host;
        s.FtpUser = user;
        // Every row has an endpoint, so for S3 only the bucket decides whether the setup is
        // complete.
        s.FtpEndpoint = QStringLiteral("https://s3.example.net");
        s.FtpBucket = bucket;
        s.WebActif = false;
    });
    const int boxes = MessageBoxes::shownCount();
    auto dialog = openDialog();
    child<QCheckBox>(dialog.get(), "cbFTP")->setChecked(true);
    child<QPushButton>(dialog.get(), "btnOK")->click();
    // Told, and the dialog closes all the same: the server may come later.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(MessageBoxes::shownCount(), boxes + (told ? 1 : 0));
    if (told) {
        QCOMPARE(MessageBoxes::lastText(), Msg(QStringLiteral("FTPIncomplete")));
        QCOMPARE(MessageBoxes::lastIcon(), QMessageBox::Warning);
    }
    // The closed dialog's form is applied once more here, so the outcome and the history can be
    // checked.
    const Preferences::Outcome outcome = Preferences::apply(*m_pub, dialog->form(), {});
    QCOMPARE(outcome.uploadIncomplete, told);
    QStringList expected;
    // FTPEnable only when upload was off before; FTPIncomplete only when the warning was shown.
    if (!wasOn)
        expected << Msg(QStringLiteral("FTPEnable"));
    if (told)
        expected << Msg(QStringLiteral("FTPIncomplete"));
    QCOMPARE(history(), expected);
    QVERIFY(m_pub->settings().FtpActif);
}

void TestOptions::browserLinks_data()
{
    QTest::addColumn<int>("https");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("HTTP") << 0 << "http";
    QTest::newRow("HTTP and HTTPS") << 1 << "http";
    QTest::newRow("HTTPS only") << 2 << "https";
}

void TestOptions::browserLinks()
{
    QFETCH(int, https);
    QFETCH(QString, scheme);
    setSettings([https](Settings& s) {
        s.WebActif = true;
        // The applied port. Both links must carry it even after the field is changed.
        s.WebPort = 8123;
        s.Https = https;
    });
    UrlCatcher browser;
    auto dialog = openDialog();
    // The port typed but not applied yet is not where the server is.
    child<QSpinBox>(dialog.get(), "sePortWeb")->setValue(9000);
    for (const char* name : {"lblViewLink", "lblVideoLink"}) {
        auto* link = child<QLabel>(dialog.get(), name);
        QVERIFY(link->isEnabled());
        // The target is the text between the first pair of double quotes, for example the X in <a
        // href="X">.
        const QString href = link->text().section(u'"', 1, 1);
        // Emitted as a click on the link would emit it; the URLs end up in browser.opened.
        emit link->linkActivated(href);
    }
    // The scheme follows Https: only 2 gives https. The host comes from the host lookup, which
    // answers localhost.
    QCOMPARE(browser.opened, (QStringList{scheme + QStringLiteral("://localhost:8123/view"),
                                          scheme + QStringLiteral("://localhost:8123/timelapse.mp4")}));
}

void TestOptions::sunTimesFollowThePlace()
{
    // Capture by daylight at 45 degrees north, 0 east, so the label shows sunrise and sunset.
    setSettings([](Settings& s) {
        s.Schedule = 1;
        s.Latitude = QStringLiteral("45");
        s.Longitude = QStringLiteral("0");
    });
    auto dialog = openDialog();
    auto* sun = child<QLabel>(dialog.get(), "lblSunTimes");
    const QString atZero = sun->text();
    // Compared with the part of the SunTimes message before its first placeholder.
    QVERIFY2(atZero.startsWith(Msg(QStringLiteral("SunTimes")).section(u'%', 0, 0)), qPrintable(atZero));
    // A quarter of the earth to the east: the sun rises about six hours earlier.
    child<QDoubleSpinBox>(dialog.get(), "seLongitude")->setValue(90);
    // The label changes as soon as the longitude changes, before anything is confirmed.
    QVERIFY(sun->text() != atZero);
    QVERIFY(sun->text().startsWith(Msg(QStringLiteral("SunTimes")).section(u'%', 0, 0)));
}

// --- Looks -------------------------------------------------------------------------------------

void TestOptions::dialogLooks_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("test");
    QTest::addColumn<QString>("streamFps");
    QTest::newRow("French") << "FR"
                            << "Préférences"
                            << "Tester"
                            << "Images/s du flux :";
    QTest::newRow("English") << "US"
                             << "Preferences"
                             << "Test"
                             << "Stream frames/s :";
}

void TestOptions::dialogLooks()
{
    QFETCH(QString, langue);
    QFETCH(QString, title);
    QFETCH(QString, test);
    QFETCH(QString, streamFps);
    // The main window in the row's language; the dialog is opened through its menu.
    const auto owner = startWindow(langue);
    TfrmPixamoor& window = *owner;
    const Settings s = window.publisher().settings();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents(); // the first show's handler translates the window

    bool opened = false;
    // Runs inside the open dialog, so every check below sees it as the user does.
    TfrmOptions::setNextAnswer([&](TfrmOptions& dialog) {
        opened = true;
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(child<QPushButton>(&dialog, "btnTestFTP")->text(), test);
        QVERIFY(dialog.width() >= TfrmOptions::kClientWidth);
        QVERIFY(dialog.height() >= TfrmOptions::kClientHeight);
        // The dialog has a fixed size: the minimum equals the maximum.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // A 1024x768 screen holds it with its frame and a panel.
        QVERIFY2(dialog.width() <= 1000 && dialog.height() <= 700,
                 qPrintable(QStringLiteral("%1x%2").arg(dialog.width()).arg(dialog.height())));

        auto* pages = child<QTabWidget>(&dialog, "PageControl1");
        QCOMPARE(pages->count(), 5);
        // When this variable is set, a picture of every page is saved to that folder.
        const QByteArray grabTo = qgetenv("PIXAMOOR_GRAB_DIR");
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QVERIFY(!pages->tabText(page).isEmpty());
            // No text is cut: every caption has the room it asks for, on every page.
            for (QWidget* w : dialog.findChildren<QWidget*>()) {
                // Only named, visible widgets are checked; the unnamed ones are parts of other
                // controls.
                if (w->objectName().isEmpty() || !w->isVisible())
                    continue;
                // Wrapped labels need the height their width calls for; other captions need at
                // least the width of their size hint.
                if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(w->objectName()));
                    continue;
                }
                if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                    qobject_cast<QAbstractSpinBox*>(w))
                    QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
                if (auto* group = qobject_cast<QGroupBox*>(w))
                    QVERIFY2(group->width() >= group->fontMetrics().horizontalAdvance(group->title()) + 16,
                             qPrintable(w->objectName()));
            }
            // The tab key reads the page from the top down, a row from left to right.
            QWidget* current = pages->currentWidget();
            QList<QWidget*> chain;
            // Follows the focus chain from the tab widget until it comes back round; each widget
            // on the current page that takes tab focus is listed once.
            for (QWidget* w = pages->nextInFocusChain(); w != pages; w = w->nextInFocusChain()) {
                // A composite control takes the focus through its edit, which stands for it.
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
                    !w->focusProxy() && current->isAncestorOf(w) && !chain.contains(w))
                    chain << w;
            }
            QVERIFY2(!chain.isEmpty(), qPrintable(pages->tabText(page)));
            for (qsizetype i = 1; i < chain.size(); ++i) {
                QWidget* a = chain.at(i - 1);
                QWidget* b = chain.at(i);
                // The left edge, at half height, in page coordinates.
                const QPoint pa = a->mapTo(current, QPoint(0, a->height() / 2));
                const QPoint pb = b->mapTo(current, QPoint(0, b->height() / 2));
                // The first page reads its left column, then the right one.
                const bool newColumn =
                    page == 0 && pb.x() > current->width() / 2 && pa.x() < current->width() / 2;
                // Two controls share a row when their centres are less than half the smaller
                // height plus one apart, for example within 11 pixels for heights 20 and 30.
                const bool sameRow = std::abs(pa.y() - pb.y()) < std::min(a->height(), b->height()) / 2 + 1;
                // The next control must be lower down, or on the same row and further right.
                QVERIFY2(newColumn || pb.y() > pa.y() || (sameRow && pb.x() > pa.x()),
                         qPrintable(a->objectName() + QStringLiteral(" -> ") + b->objectName()));
            }
            if (!grabTo.isEmpty()) {
                // For example options-FR-page1 for the first French page.
                const QString name = QString::fromLocal8Bit(grabTo) +
                                     QStringLiteral("/options-%1-page%2").arg(langue).arg(page + 1);
                dialog.grab().save(name + QStringLiteral(".png"));
                // On a real display, the whole screen too: does the dialog fit it?
                if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
                    dialog.repaint(); // painted and flushed to the screen now
                    QCoreApplication::processEvents();
                    dialog.screen()->grabWindow(0).save(name + QStringLiteral("-screen.png"));
                }
            }
        }
        pages->setCurrentIndex(0);
        // A long host name shows whole.
        auto* edHost = child<QLineEdit>(&dialog, "edHost");
        // The field holds a long sample host name with 8 pixels to spare.
        QVERIFY(edHost->width() >= edHost->fontMetrics().horizontalAdvance(
                                       QStringLiteral("ftp.mon-hebergeur-photo.example.fr")) +
                                       8);
        QCOMPARE(child<QSpinBox>(&dialog, "seArchiveDays")->specialValueText(),
                 Msg(QStringLiteral("KeepAll")));
        auto* lblHTTP = child<QLabel>(&dialog, "lblHTTP");
        QVERIFY(lblHTTP->height() >= lblHTTP->heightForWidth(lblHTTP->width()));
        QCOMPARE(lblHTTP->text().count(QStringLiteral("\r\n")), 1);

        // The design states.
        QVERIFY(child<QCheckBox>(&dialog, "cbStart")->isEnabled());
        QCOMPARE(child<QComboBox>(&dialog, "CBLangue")->itemText(1), QStringLiteral("Français"));
        auto* seLimit = child<QSpinBox>(&dialog, "seLimit");
        QCOMPARE(seLimit->maximum(), 90000);
        // 12345, written by startWindow, shown with the locale's grouping.
        QCOMPARE(seLimit->text(), QLocale().toString(12345));
        QCOMPARE(child<QSpinBox>(&dialog, "sePortWeb")->maximum(), 65534);
        QCOMPARE(child<QLabel>(&dialog, "Label15")->text(), streamFps);
        QCOMPARE(child<QSpinBox>(&dialog, "seStreamFps")->value(), s.StreamFps);
        auto* tbJpeg = child<QSlider>(&dialog, "tbJpeg");
        QCOMPARE(tbJpeg->tickInterval(), 10);
        QCOMPARE(tbJpeg->toolTip(), QString::number(s.Jpeg));
        QCOMPARE(child<QLabel>(&dialog, "lblTaux")->text(), QString::number(s.Jpeg));
        auto* edPass = child<QLineEdit>(&dialog, "edPass");
        QCOMPARE(edPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edPass), 0x25CF);
        auto* jvFin = child<FilenameEdit>(&dialog, "jvFin");
        QCOMPARE(jvFin->initialDir(), ProgramFolder::path());
        QVERIFY(jvFin->filter().contains(QStringLiteral("*.jpg;*.bmp")));
        // dialogFilter turns the ';'-separated patterns into the space-separated form in
        // parentheses that the file dialog shows.
        QVERIFY(FilenameEdit::dialogFilter(jvFin->filter()).endsWith(QStringLiteral("(*.jpg *.bmp)")));
        QVERIFY(!jvFin->dialogTitle().isEmpty());
        QVERIFY(
            child<QGroupBox>(&dialog, "GroupBox4")->toolTip().startsWith(Msg(QStringLiteral("LastCheck"))));

        qInfo("dialog %dx%d", dialog.width(), dialog.height());
        child<QPushButton>(&dialog, "btnAnnuler")->click();
    });
    const Settings before = window.publisher().settings();
    window.findChild<QAction*>(QStringLiteral("actOptions"))->trigger();
    QVERIFY(opened);
    // Cancel changes nothing in the settings.
    QVERIFY(window.publisher().settings() == before);
}

PIXAMOOR_TEST_MAIN(TestOptions)
#include "moc_UrlCatcher.cpp"
#include "tst_options.moc"
