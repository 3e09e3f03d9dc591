/*
 * Tests the main window end to end through a StartedWindow built with a Services object, whose
 * hooks the tests replace to set tray availability, headless mode, screen area and video sources.
 * init gives each test a fresh temporary folder in the environment, a log file and one
 * test-pattern source of 320x240, and cleanup destroys the window before removing the folder.
 * Tests reach actions and panels by object name through act and panel, and change a setting by
 * copying Publisher's Settings, changing one field and applying the copy. They cover the enabling
 * rules, the panel arithmetic, the history window's docking, the tray, start modes, window
 * placement, shortcuts, snapshots and timelapse videos.
 */
#include "PublisherParts.h"
#include "QuietHome.h"
#include "StartedWindow.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/PictureFit.h"
#include "app/Publisher.h"
#include "app/StartShow.h"
#include "app/gui/DockGrip.h"
#include "app/gui/MainPanels.h"
#include "app/gui/TfrmPixamoor.h"
#include "app/gui/Tray.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/gui/AviCap.h"
#include "intl/Language.h"
#include "platform/CommandLine.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/AppIcons.h"
#include "platform/gui/WindowPlacement.h"

#include "app/gui/SaveDialog.h"
#include "imaging/JpegCodec.h"
#include "imaging/LocalArchive.h"
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <memory>

// The slots run in declaration order, each with a fresh folder, Services and window from init.
// Rows of a _data slot run one by one, with init and cleanup around each.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void enablingRules_data();
    void enablingRules();
    void liveWithoutPublishing();
    void arrangePanels_data();
    void arrangePanels();
    void placementAgreesWithFit_data();
    void placementAgreesWithFit();
    void windowFitsScreen_data();
    void windowFitsScreen();
    void openingTheHistoryKeepsThePictures_data();
    void openingTheHistoryKeepsThePictures();
    void previewRunsOnlyOnScreen_data();
    void previewRunsOnlyOnScreen();
    void hiddenCyclesPublishFreshFrames();
    void layoutSwitchMovesDockedHistory_data();
    void layoutSwitchMovesDockedHistory();
    void historyFloatsWhileHidden_data();
    void historyFloatsWhileHidden();
    void dragHistoryOutAndBack_data();
    void dragHistoryOutAndBack();
    void trayHint_data();
    void trayHint();
    void previewOffShowsOfflinePicture_data();
    void previewOffShowsOfflinePicture();
    void trayClicks_data();
    void trayClicks();
    void startNeverStrands_data();
    void startNeverStrands();
    void placementKeepsWindowsOnScreen_data();
    void placementKeepsWindowsOnScreen();
    void savedPositionOffScreen_data();
    void savedPositionOffScreen();
    void floatingHistoryStaysOnScreen();
    void everyShortcutReachesItsAction();
    void snapshots();
    void saveDialogFilters();
    void trayMenuSpeaksFromTheStart_data();
    void trayMenuSpeaksFromTheStart();
    void checkedMenuItemsShowATick();
    void unlocalizeExportsAtEveryShow();
    void timelapseFromTheMenu();
    void timelapseCancelledFromTheStatusBar();

private:
    // The program's log, made by the test as the program makes its own.
    HistoryLog m_history;
    // As the program starts: the window made with the settings file of the program folder, its
    // history window attached, then shown as the start rule says.
    void start(const CommandLine& commandLine, const QByteArray& ini);
    // The window with its history window attached, publishing and live capture off.
    bool open(bool connected, bool shown);
    // The test pattern at a size, its clock read from *clock.
    void useTestPattern(QSize size, std::shared_ptr<QDateTime> clock);
    // Chooses the layout, the picture panel and the docked history through their actions.
    void chooseLayout(bool vertical, bool picture, bool history);
    // The panel arithmetic: the picture beside or below the live panel, the dock strips and the
    // client size around them.
    void verifyLayout(bool vertical, bool picture, bool history, bool connected);
    // Finds an action among all the window's descendants by object name. findChild returns the
    // first match, or null when no action has that name.
    QAction* act(const char* name) const { return m_w->findChild<QAction*>(QString::fromLatin1(name)); }
    QWidget* panel(const char* name) const { return m_w->findChild<QWidget*>(QString::fromLatin1(name)); }
    // The dock panel below the pictures, which grows in height when the history docks in it.
    QWidget* panelBas() const { return panel("panelDockBas"); }
    // The dock panel on the right, which grows in width when the history docks in it.
    QWidget* panelDroite() const { return panel("panelDockDroite"); }
    AviCap* aviCap() const { return m_w->findChild<AviCap*>(); }
    Tray* tray() const { return m_w->findChild<Tray*>(); }
    Publisher& pub() const { return m_w->publisher(); }
    CaptureCycle* cycle() const { return &cycleOf(pub()); }
    // The panel holding the history window, or none while it floats.
    QWidget* logHost() const { return m_log->parentWidget(); }
    // Copies the whole Settings, changes one member through the pointer to member and applies the
    // copy, so the change goes through applySettings like any other. For example,
    // setSetting(&Settings::FtpActif, false) switches FTP off.
    template <class T, class V> void setSetting(T Settings::*field, const V& value)
    {
        Settings s = pub().settings();
        s.*field = value;
        pub().applySettings(s);
    }
    // The bottom panel's size is its height and the right one's its width, since each grows only
    // in that direction.
    int panelSize(QWidget* panel) const { return panel == panelBas() ? panel->height() : panel->width(); }
    int camSizeFor(QWidget* panel) const
    {
        // The live panel's dimension that matches a dock panel: its height for the bottom panel,
        // its width for the right one. A shown, docked history is compared with it.
        return panel == panelBas() ? this->panel("panelCam")->height() : this->panel("panelCam")->width();
    }

    // Held by pointer so init can make a new temporary folder for each test and cleanup can remove
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    Services m_services;
    std::unique_ptr<TfrmPixamoor> m_w;
    // A guarded pointer that becomes null if the history window is destroyed, for example together
    // with the main window.
    QPointer<TfrmLog> m_log;
};

void TestMainWindow::init()
{
    // A new folder for each test, so files left by one test are never seen by the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both variables point at this test's folder before ProgramFolder::reset, so the reset runs
    // with the new folder already in the environment.
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    QVERIFY(quietHome(m_dir->path()));
    ProgramFolder::reset();
    m_history.setFilePath(m_dir->filePath(QStringLiteral("pixamoor.log")));
    // Clears hooks that a previous test replaced, such as the screen area, headless mode or tray
    // availability.
    m_services = Services();
    m_services.trayAvailable = [] { return true; };
    // One source, at index 0 for ConnectDriver, whose factory makes a 320x240 test pattern each
    // time it is called.
    m_services.drivers = [] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize({320, 240});
                                       return dev;
                                   }}};
    };
}

void TestMainWindow::useTestPattern(QSize size, std::shared_ptr<QDateTime> clock)
{
    // Replaces the source list with a test pattern of the given size. The clock is shared, so a
    // test moves the pattern's time by assigning *clock, and the device reads the new value the
    // next time it asks. Tests call it before open.
    m_services.drivers = [size, clock] {
        return QList<DriverEntry>{{TestPatternDevice::description(), [size, clock] {
                                       auto dev = std::make_unique<TestPatternDevice>();
                                       dev->setFrameSize(size);
                                       dev->setClock([clock] { return *clock; });
                                       return dev;
                                   }}};
    };
}

void TestMainWindow::chooseLayout(bool vertical, bool picture, bool history)
{
    // Triggers the orientation's own action, which checks it.
    act(vertical ? "actVertical" : "actHorizontal")->trigger();
    // The picture action toggles, so it is triggered only when its check differs from what is
    // wanted.
    if (act("actImgDispo")->isChecked() != picture)
        act("actImgDispo")->trigger();
    // actLog toggles too. It is triggered only when history is wanted, which assumes the history
    // starts closed. The next line fails if it did not.
    if (history)
        act("actLog")->trigger();
    QCOMPARE(act("actLog")->isChecked(), history);
    // Lays the panels out explicitly, so the checks that follow see the new arrangement.
    m_w->ArrangePanels();
}

void TestMainWindow::cleanup()
{
    // The window is destroyed first, while the temporary folder still exists, then the folder is
    // removed.
    m_w.reset();
    m_dir.reset();
}

bool TestMainWindow::open(bool connected, bool shown)
{
    // Builds the window with this test's Services, then gives it a history window made without a
    // parent.
    m_w = std::make_unique<StartedWindow>(CommandLine{}, m_history, m_services);
    m_log = new TfrmLog(m_history);
    m_w->attachLog(m_log);
    // Publishing and live capture start off, so a test only sees the cycles it asks for.
    setSetting(&Settings::FtpActif, false);
    setSetting(&Settings::WebActif, false);
    pub().setLive(false);
    // No driver: as when the user cancels the choice of a source.
    m_w->ConnectDriver(connected ? 0 : -1);
    // A shown window must be exposed before tests use it. Returning false lets the caller's
    // QVERIFY fail instead of running on a window that never appeared.
    if (shown) {
        m_w->show();
        if (!QTest::qWaitForWindowExposed(m_w.get()))
            return false;
        QCoreApplication::processEvents(); // the first show's handler is queued
    }
    // Rules first, then syncActions, so the actions' checks and enabled states match the state
    // just set.
    pub().applyRules();
    m_w->syncActions();
    return true;
}

// --- Enabling rules --------------------------------------------------------------------------

void TestMainWindow::enablingRules_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("timerWasOn");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("liveAfter");
    QTest::addColumn<bool>("timerAfter");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("icon"); // IconRED: the icon was left alone

    // The tray icon names a row may expect. IconRED is set before the rules run, so expecting it
    // means nothing changed the icon.
    const QString on = QStringLiteral("IconON");
    const QString red = QStringLiteral("IconRED");
    // clang-format off
    //                                          conn   live   ftp    web    busy   wasOn  pict  | live   timer  cyc icon
    QTest::newRow("no driver unchecks live")    << false << true  << true  << true  << false << false << true  << false << false << 0 << red;
    // Without a source, live capture and a running timer are both switched off, whatever the
    // publishing settings are.
    QTest::newRow("no driver stops timer")      << false << true  << false << true  << false << true  << true  << false << false << 0 << red;
    // Live, web on, nothing busy: one cycle runs at once, the timer starts and the icon turns
    // IconON.
    QTest::newRow("live + web: cycle now")      << true  << true  << false << true  << false << false << true  << true  << true  << 1 << on;
    // FTP publishing runs a cycle even with the picture panel turned off.
    QTest::newRow("live + ftp, no picture")     << true  << true  << true  << false << false << false << false << true  << true  << 1 << on;
    QTest::newRow("not live")                   << true  << false << true  << true  << false << false << true  << false << false << 0 << red;
    QTest::newRow("live, nothing published")    << true  << true  << false << false << false << false << true  << true  << false << 0 << red;
    // A busy cycle blocks a new one: no cycle runs and the timer does not start, though live and
    // publishing are on.
    QTest::newRow("live, cycle busy")           << true  << true  << true  << true  << true  << false << true  << true  << false << 0 << red;
    // With publishing off, a running timer stops. The icon is set to IconON because live is still
    // on.
    QTest::newRow("publishing off while live")  << true  << true  << false << false << false << true  << true  << true  << false << 0 << on;
    // A busy cycle with the timer on: the timer stops and no cycle runs.
    QTest::newRow("busy while timer on")        << true  << true  << true  << true  << true  << true  << true  << true  << false << 0 << on;
    // A timer already running stays on, and no extra cycle is started, so the icon is left as set.
    QTest::newRow("running timer stays on")     << true  << true  << false << true  << false << true  << true  << true  << true  << 0 << red;
    QTest::newRow("live off, timer was on")     << true  << false << false << true  << false << true  << true  << false << false << 0 << red;
    // clang-format on
}

// Sets the state of each row, applies the rules once and checks the actions, panels, timer, cycles
// and tray icon that result.
void TestMainWindow::enablingRules()
{
    QFETCH(bool, connected);
    QFETCH(bool, live);
    QFETCH(bool, ftp);
    QFETCH(bool, web);
    QFETCH(bool, busy);
    QFETCH(bool, timerWasOn);
    QFETCH(bool, picture);
    QFETCH(bool, liveAfter);
    QFETCH(bool, timerAfter);
    QFETCH(int, cycles);
    QFETCH(QString, icon);

    QVERIFY(open(connected, false));
    setSetting(&Settings::FtpActif, ftp);
    setSetting(&Settings::WebActif, web);
    pub().setLive(live);
    setSetting(&Settings::Image, picture);
    // The FTP and web actions are checked the opposite way from the settings, so the test sees
    // syncActions bring them back.
    act("actEnableFTP")->setChecked(!ftp);
    act("actEnableWeb")->setChecked(!web);
    cycle()->setCycleBusy(busy);
    cycle()->setTimerOn(timerWasOn);
    m_w->setTrayIcon(QStringLiteral("IconRED"));
    // The spy is made before applyRules, so it counts a cycle that the rules start at once.
    QSignalSpy cyclesRun(cycle(), &CaptureCycle::cycleFinished);

    pub().applyRules();
    m_w->syncActions();
    // With FTP on, the cycle ends once the worker has begun its upload.
    QTRY_COMPARE(cyclesRun.count(), cycles);

    // The preview action is enabled only when a source is connected.
    QCOMPARE(act("actPreview")->isEnabled(), connected);
    QCOMPARE(act("actPreview")->isChecked(), liveAfter);
    // These actions are also usable only with a source.
    for (const char* name : {"actLog", "actFormat", "actImage", "actPhoto"})
        QVERIFY2(act(name)->isEnabled() == connected, name);
    QCOMPARE(!aviCap()->isHidden(), connected);
    // The capture previews only with a source and with live on after the rules.
    QCOMPARE(aviCap()->preview(), connected && liveAfter);
    // The picture panel shows only when there is a source and the picture setting is on.
    QCOMPARE(!panel("panImg")->isHidden(), connected && picture);
    QCOMPARE(act("actEnableFTP")->isChecked(), ftp);
    QCOMPARE(act("actEnableWeb")->isChecked(), web);
    QCOMPARE(cycle()->timerOn(), timerAfter);
    // The cycle count is read again after the other checks, to make sure none of them started
    // another cycle.
    QCOMPARE(cyclesRun.count(), cycles);
    QCOMPARE(tray()->iconName(), icon);
}

void TestMainWindow::liveWithoutPublishing()
{
    // F8 reaches the window's shortcut only when the window is active, so the test waits for
    // activation first.
    QVERIFY(open(true, true));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QSignalSpy cyclesRun(cycle(), &CaptureCycle::cycleFinished);

    // F8 switches live capture on: one cycle at once, and no timer with nothing published.
    QTest::keyClick(m_w.get(), Qt::Key_F8);
    // The key switches live on, and a cycle runs before keyClick returns.
    QVERIFY(act("actPreview")->isChecked());
    QCOMPARE(cyclesRun.count(), 1);
    QCOMPARE(tray()->iconName(), QStringLiteral("IconON"));
    // Applying the rules again with nothing published starts no timer and no second cycle.
    pub().applyRules();
    m_w->syncActions();
    QVERIFY(!cycle()->timerOn());
    QCOMPARE(cyclesRun.count(), 1);

    // FTP publishing switched on: the next idle pass starts a cycle and the timer.
    act("actEnableFTP")->trigger();
    // Triggering the action changes the setting itself, not only the check mark.
    QVERIFY(pub().settings().FtpActif);
    // The second cycle comes from a later pass, so the test waits up to 5 seconds for it.
    QVERIFY(cyclesRun.wait(5000));
    QCOMPARE(cyclesRun.count(), 2);
    QVERIFY(cycle()->timerOn());

    // F8 again: live off, timer off, no further cycle.
    QTest::keyClick(m_w.get(), Qt::Key_F8);
    // Switching live off also stops the timer and sets the tray icon to IconOFF.
    QVERIFY(!act("actPreview")->isChecked());
    QVERIFY(!cycle()->timerOn());
    QCOMPARE(tray()->iconName(), QStringLiteral("IconOFF"));
    // A further rules pass with live off starts no cycle.
    pub().applyRules();
    m_w->syncActions();
    QCOMPARE(cyclesRun.count(), 2);
}

// --- Layout ----------------------------------------------------------------------------------

void TestMainWindow::arrangePanels_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("history");
    QTest::addColumn<QSize>("video");
    QTest::addColumn<bool>("connected");

    const QSize normal(320, 240);
    // A frame smaller than the client's minimum size, so the client is widened around it.
    const QSize tiny(100, 60);
    QTest::newRow("horizontal") << false << true << false << normal << true;
    QTest::newRow("vertical") << true << true << false << normal << true;
    QTest::newRow("horizontal, no picture") << false << false << false << normal << true;
    QTest::newRow("vertical, no picture") << true << false << false << normal << true;
    QTest::newRow("horizontal, history") << false << true << true << normal << true;
    QTest::newRow("vertical, history") << true << true << true << normal << true;
    QTest::newRow("horizontal, no picture, history") << false << false << true << normal << true;
    QTest::newRow("vertical, no picture, history") << true << false << true << normal << true;
    QTest::newRow("tiny frame, horizontal") << false << true << false << tiny << true;
    QTest::newRow("tiny frame, vertical, no picture") << true << false << false << tiny << true;
    // The picture's place is kept by its check mark even while it cannot be shown.
    QTest::newRow("no driver, horizontal") << false << true << false << normal << false;
    QTest::newRow("no driver, vertical") << true << true << false << normal << false;
}

void TestMainWindow::arrangePanels()
{
    QFETCH(bool, vertical);
    QFETCH(bool, picture);
    QFETCH(bool, history);
    QFETCH(QSize, video);
    QFETCH(bool, connected);

    // A 1920x1080 screen leaves room for every row, so no row is shrunk to fit.
    m_services.screenArea = [] { return QRect(0, 0, 1920, 1080); }; // every row fits
    QVERIFY(open(connected, connected)); // a shown window asks for a driver at once
    aviCap()->setVideoSize(video);
    chooseLayout(vertical, picture, history);
    // A failed QCOMPARE inside chooseLayout only leaves chooseLayout, so the test checks for
    // failure here and stops.
    if (QTest::currentTestFailed())
        return;
    const QRect cam = panel("panelCam")->geometry();
    // The live panel is at least as large as the video, since this screen needs no shrinking.
    QVERIFY(cam.width() >= video.width() && cam.height() >= video.height());
    verifyLayout(vertical, picture, history, connected);
    // With room to spare, the history's strip is as large as the live picture.
    if (history)
        QCOMPARE(vertical ? panelDroite()->width() : panelBas()->height(),
                 vertical ? cam.width() : cam.height());
}

void TestMainWindow::placementAgreesWithFit_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("dockBas");
    QTest::addColumn<bool>("dockDroite");
    // Four flags from the bits of a counter 0 to 15: bit 0 picture, bit 1 horizontal, bit 2 bottom
    // dock, bit 3 right dock. For example, 6 gives horizontal with the bottom dock.
    for (int bits = 0; bits < 16; ++bits) {
        QTest::addRow("picture %d, horizontal %d, bas %d, droite %d", bits & 1, (bits >> 1) & 1,
                      (bits >> 2) & 1, (bits >> 3) & 1)
            << bool(bits & 1) << bool(bits & 2) << bool(bits & 4) << bool(bits & 8);
    }
}

// The shrinking rule counts panels the way the placement lays them out: a picture fitted to the
// room leaves a client area that fits the room, and the panels never overlap.
void TestMainWindow::placementAgreesWithFit()
{
    QFETCH(bool, picture);
    QFETCH(bool, horizontal);
    QFETCH(bool, dockBas);
    QFETCH(bool, dockDroite);
    // The layout's border and top margin are read back through their member names on the next
    // lines. The four flags come from the row.
    const PictureFit::Layout layout{30, 4, 5, picture, horizontal, dockBas, dockDroite};
    const QSize border(layout.border, layout.border);
    const QSize natural(640, 480);
    const QSize room(700, 500);

    // Shrinks a 640x480 picture to fit a 700x500 room, given the panels this layout adds around
    // it.
    const QSize fitted = PictureFit::fit(natural, room, layout);
    // The placement is given the fitted picture plus the border and no minimum size.
    const PictureFit::Panels panels = PictureFit::place(fitted + border, layout, {});
    // The client size from the placement must equal clientSize for the same picture and layout, so
    // that fitting and placing count panels alike.
    QCOMPARE(panels.client, PictureFit::clientSize(fitted, layout));
    QVERIFY2(panels.client.width() <= room.width() && panels.client.height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2").arg(panels.client.width()).arg(panels.client.height())));
    QCOMPARE(panels.live.topLeft(), QPoint(0, layout.top));
    QCOMPARE(panels.picture.isEmpty(), !picture);
    QVERIFY(!panels.picture.intersects(panels.live));
    const QRect client(QPoint(0, 0), panels.client);
    // Every panel that is not empty lies inside the client area.
    for (const QRect& r : {panels.live, panels.picture, panels.dockBas, panels.dockDroite})
        QVERIFY(r.isEmpty() || client.contains(r));
    // The docks touch the client's bottom and right edges.
    QCOMPARE(panels.dockBas.bottom(), client.bottom());
    QCOMPARE(panels.dockDroite.right(), client.right());

    // A minimum larger than the layout widens the client area; the docks follow its edges.
    const PictureFit::Panels wide = PictureFit::place(QSize(10, 10), layout, {400, 300});
    // A 400x300 minimum larger than what a 10x10 picture needs becomes the client size.
    QCOMPARE(wide.client, QSize(400, 300));
    // QRect::bottom is top + height - 1, so a 300 high client has its last row at 299. Likewise
    // the last column is 399.
    QCOMPARE(wide.dockBas.bottom(), 299);
    QCOMPARE(wide.dockDroite.right(), 399);
}

void TestMainWindow::verifyLayout(bool vertical, bool picture, bool history, bool connected)
{
    // Checks the panel arithmetic against the current widgets. The live panel's geometry is the
    // reference for every other panel.
    const QRect cam = panel("panelCam")->geometry();
    const auto* toolBar = m_w->findChild<QToolBar*>(QStringLiteral("ActionToolBar1"));
    QVERIFY(toolBar);
    QCOMPARE(cam.left(), 0);
    // The live panel starts on the row just below the toolbar, since bottom() is its last row.
    QCOMPARE(cam.top(), toolBar->geometry().bottom() + 1);
    // The capture widget's geometry is relative to the live panel, so it is moved by the panel's
    // corner before the comparison.
    QVERIFY(cam.contains(aviCap()->geometry().translated(cam.topLeft())));

    // The docked history takes a strip as high (below) or as wide (right) as the live picture,
    // or what the screen leaves of it, never less than a few rows.
    const int bas = history && !vertical ? panelBas()->height() : 0;
    const int droite = history && vertical ? panelDroite()->width() : 0;
    // A dock strip is never larger than the live panel in the direction it grows.
    QVERIFY(bas <= cam.height() && droite <= cam.width());
    if (history)
        QVERIFY2((vertical ? droite : bas) >= MainPanels::kDockLeast,
                 qPrintable(QString::number(bas + droite)));
    else
        QCOMPARE(panelBas()->height() + panelDroite()->width(), 0);

    QSize client;
    // Horizontal with the picture: the picture sits right of the live panel, 5 pixels away and of
    // the same size. For a 320x240 live panel the client is 2*320+5 = 645 wide, and as high as the
    // top margin, the panel and the bottom strip.
    if (picture && !vertical) {
        QCOMPARE(panel("panImg")->geometry(), QRect(QPoint(cam.right() + 1 + 5, cam.top()), cam.size()));
        client = QSize(2 * cam.width() + 5, cam.top() + cam.height() + bas);
    } else if (picture) {
        QCOMPARE(panel("panImg")->geometry(), QRect(QPoint(0, cam.bottom() + 1 + 5), cam.size()));
        client = QSize(cam.width() + droite, cam.top() + 2 * cam.height() + 5);
    } else {
        // Without the picture, the client is just the live panel and whichever strip is open.
        client = QSize(cam.width() + droite, cam.top() + cam.height() + bas);
    }
    // The picture keeps its place from its setting, but is shown only when a source is connected.
    QCOMPARE(!panel("panImg")->isHidden(), picture && connected);
    // The client is never smaller than 285x190. For the tiny 100x60 frame the sums above come out
    // smaller, and the minimum applies.
    QCOMPARE(panel("client")->size(), client.expandedTo(QSize(285, 190)));
    if (history) {
        QWidget* host = vertical ? panelDroite() : panelBas();
        // The history's parent is the strip of the chosen orientation.
        QCOMPARE(logHost(), host);
        QVERIFY(m_log->isVisible());
        // The right strip starts where the live panel ends, since the panel's left edge is 0. The
        // bottom strip starts on the row below the panel.
        if (vertical)
            QCOMPARE(host->geometry().left(), cam.width());
        else
            QCOMPARE(host->geometry().top(), cam.bottom() + 1);
        QVERIFY(panel("client")->rect().contains(host->geometry()));
    }
}

void TestMainWindow::windowFitsScreen_data()
{
    // The screen is 1280x1024. Frames larger than it in these layouts must be scaled down, and
    // 320x240 fits as it is.
    QTest::addColumn<QSize>("video");
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("scaled");

    const QSize full(1920, 1080);
    QTest::newRow("1920x1080 horizontal") << full << false << true << false << true;
    QTest::newRow("1920x1080 vertical") << full << true << true << false << true;
    QTest::newRow("1920x1080 horizontal, history") << full << false << true << true << true;
    QTest::newRow("1920x1080 vertical, history") << full << true << true << true << true;
    QTest::newRow("1920x1080 no picture") << full << false << false << false << true;
    QTest::newRow("640x480 horizontal, 1293 wide") << QSize(640, 480) << false << true << false << true;
    QTest::newRow("320x240 fits as it is") << QSize(320, 240) << false << true << true << false;
}

void TestMainWindow::windowFitsScreen()
{
    QFETCH(QSize, video);
    QFETCH(bool, vertical);
    QFETCH(bool, picture);
    QFETCH(bool, history);
    QFETCH(bool, scaled);

    const QRect screen(0, 0, 1280, 1024);
    // The screen area hook limits the window to 1280x1024.
    m_services.screenArea = [screen] { return screen; };
    useTestPattern(video, std::make_shared<QDateTime>(QDateTime::currentDateTime()));
    QVERIFY(open(true, true));
    chooseLayout(vertical, picture, history);
    // Stops here when chooseLayout has already failed, for the same reason as in arrangePanels.
    if (QTest::currentTestFailed())
        return;

    // The window fits, and the side that limits it is nearly filled: no needless shrinking.
    const QSize window = m_w->frameGeometry().size();
    // The whole frame, title bar included, fits the screen.
    QVERIFY2(window.width() <= screen.width() && window.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(window.width()).arg(window.height())));
    // When scaled, the side that limits the window is within 8 pixels of the screen, so the window
    // is not shrunk further than needed.
    if (scaled)
        QVERIFY(window.width() > screen.width() - 8 || window.height() > screen.height() - 8);

    // Both pictures share one size, the camera's scaled with its aspect ratio.
    const QSize shown = aviCap()->size();
    // A scaled picture is smaller than the video in both directions. An unscaled one has exactly
    // the video's size.
    if (scaled)
        QVERIFY(shown.width() < video.width() && shown.height() < video.height());
    else
        QCOMPARE(shown, video);
    // Aspect ratio check in 64-bit arithmetic: width * video height and height * video width may
    // differ by one pixel's rounding at most. For a 1920x1080 video shown at 1200x675, 1200*1080
    // and 675*1920 are both 1296000.
    QVERIFY2(qAbs(qint64(shown.width()) * video.height() - qint64(shown.height()) * video.width()) <=
                 qMax(video.width(), video.height()),
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    verifyLayout(vertical, picture, history, true);
    if (QTest::currentTestFailed())
        return;

    // A cycle shows the picture at the live picture's size and writes the files at full size.
    aviCap()->setHeadless(false);
    pub().setLive(true);
    // TimerTimer runs one cycle at once, without waiting for the timer.
    cycle()->TimerTimer();
    const auto* image = m_w->findChild<QLabel*>(QStringLiteral("Image"));
    QVERIFY(image);
    // The shown picture has the live picture's scaled size.
    QCOMPARE(image->size(), shown);
    for (const char* ext : {".bmp", ".jpg"}) {
        // The files written by the cycle keep the video's full size, whatever size is shown on
        // screen.
        const QString file = pub().captureFile(QLatin1String(ext), false);
        QCOMPARE(QImageReader(file).size(), video);
    }
}

void TestMainWindow::openingTheHistoryKeepsThePictures_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("1024x768 horizontal") << QSize(1024, 768) << false;
    QTest::newRow("1024x768 vertical") << QSize(1024, 768) << true;
    QTest::newRow("1280x1024 horizontal") << QSize(1280, 1024) << false;
    QTest::newRow("1280x1024 vertical") << QSize(1280, 1024) << true;
}

// Where the screen has room for the pictures and a few rows of history, opening the history
// neither shrinks the pictures nor narrows (or shortens) the window: the history takes the room
// left, and closing it gives the window back as it was.
void TestMainWindow::openingTheHistoryKeepsThePictures()
{
    // On these screens there is room for the pictures and a few rows of history.
    QFETCH(QSize, screen);
    QFETCH(bool, vertical);
    m_services.screenArea = [screen] { return QRect(QPoint(0, 0), screen); };
    useTestPattern(QSize(640, 480), std::make_shared<QDateTime>(QDateTime::currentDateTime()));
    QVERIFY(open(true, true));
    chooseLayout(vertical, true, false);
    if (QTest::currentTestFailed())
        return;
    // The sizes before opening the history, compared after opening and after closing it.
    const QSize pictures = aviCap()->size();
    const QSize before = m_w->frameGeometry().size();

    // Opening the history must not shrink the pictures.
    act("actLog")->trigger();
    QVERIFY(act("actLog")->isChecked());
    QCOMPARE(aviCap()->size(), pictures);
    const QSize opened = m_w->frameGeometry().size();
    // The side the history does not grow stays; the other grows by the history's strip.
    if (vertical) {
        // Vertical: the right strip adds to the width only. Horizontal: the bottom strip adds to
        // the height only.
        QCOMPARE(opened.height(), before.height());
        QCOMPARE(opened.width(), before.width() + panelDroite()->width());
    } else {
        QCOMPARE(opened.width(), before.width());
        QCOMPARE(opened.height(), before.height() + panelBas()->height());
    }
    // The window with the history open still fits the screen.
    QVERIFY2(opened.width() <= screen.width() && opened.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(opened.width()).arg(opened.height())));
    verifyLayout(vertical, true, true, true);

    // Closing the history gives the window back its size from before.
    act("actLog")->trigger();
    QVERIFY(!act("actLog")->isChecked());
    QCOMPARE(aviCap()->size(), pictures);
    QCOMPARE(m_w->frameGeometry().size(), before);
}

void TestMainWindow::previewRunsOnlyOnScreen_data()
{
    QTest::addColumn<int>("how"); // 0: hidden, 1: minimised, 2: hidden into the tray
    QTest::newRow("hidden") << 0;
    QTest::newRow("minimised") << 1;
    QTest::newRow("into the tray") << 2;
}

// The preview runs only while the window can be seen. Hiding it, minimising it or sending it to
// the tray stops the preview, and showing the window again restarts it.
void TestMainWindow::previewRunsOnlyOnScreen()
{
    QFETCH(int, how);
    // A fixed clock, moved by hand further down, so frames only change when the test says so.
    auto clock = std::make_shared<QDateTime>(QDate(2024, 5, 1), QTime(10, 0, 0));
    useTestPattern(QSize(320, 240), clock);
    QVERIFY(open(true, true));
    pub().setLive(true);
    pub().applyRules();
    m_w->syncActions();
    QVERIFY(aviCap()->preview());
    QVERIFY(!aviCap()->isRunning()); // nobody sees a window without a display

    // Leaving headless mode is what lets the preview run and show a frame.
    aviCap()->setHeadless(false);
    QVERIFY(aviCap()->isRunning());
    QVERIFY(!aviCap()->shownFrame().isNull());

    if (how == 0)
        m_w->hide();
    else if (how == 1)
        m_w->showMinimized();
    else
        tray()->hideApplication();
    // Stopping may follow an event, so the test waits for it.
    QTRY_VERIFY(!aviCap()->isRunning());
    QVERIFY(aviCap()->shownFrame().isNull());
    QVERIFY(aviCap()->preview()); // still wanted: it comes back with the window

    // A hidden window comes back through show. A minimised one, or one in the tray, comes back
    // through showApplication.
    if (how == 0)
        m_w->show();
    else
        tray()->showApplication();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QTRY_VERIFY(aviCap()->isRunning());
    // The cache key identifies the frame shown now. A non-zero key means a frame is actually
    // shown.
    const qint64 shownKey = aviCap()->shownFrame().cacheKey();
    QVERIFY(shownKey != 0);
    // The next second's frame reaches the screen.
    *clock = clock->addSecs(1);
    // After the clock moves one second, a new frame with a different key reaches the screen.
    QTRY_VERIFY(aviCap()->shownFrame().cacheKey() != shownKey);
}

// With the window in the tray the preview does not run, yet each cycle must grab a new frame
// rather than publish an old one.
void TestMainWindow::hiddenCyclesPublishFreshFrames()
{
    auto clock = std::make_shared<QDateTime>(QDate(2024, 5, 1), QTime(10, 0, 0));
    useTestPattern(QSize(320, 240), clock);
    QVERIFY(open(true, true));
    aviCap()->setHeadless(false);
    tray()->hideApplication();
    QVERIFY(!tray()->isApplicationVisible());
    pub().setLive(true);
    pub().applyRules();
    m_w->syncActions();
    // The preview is stopped, so any change in the published pictures must come from the cycles
    // themselves.
    QVERIFY(!aviCap()->isRunning());

    // The clock's band of the published pictures.
    auto clockBand = [this] {
        const QImage jpg(pub().captureFile(QStringLiteral(".jpg"), false));
        // A band across the picture: x from a quarter of the width, y from 66% of the height, half
        // the width wide and a fifth of the height high. For 320x240 that is QRect(80, 158, 160,
        // 48), with 240*66/100 rounded down to 158.
        return jpg.copy(QRect(jpg.width() / 4, jpg.height() * 66 / 100, jpg.width() / 2, jpg.height() / 5));
    };
    // Each TimerTimer runs one cycle and writes the JPEG that clockBand reads.
    cycle()->TimerTimer();
    const QImage first = clockBand();
    QVERIFY(!first.isNull());
    *clock = clock->addSecs(1);
    // One second later the band differs, so the cycle grabbed a new frame.
    cycle()->TimerTimer();
    const QImage second = clockBand();
    QVERIFY(second != first);
    // Within the same second the frame is the same: the difference is the clock.
    cycle()->TimerTimer();
    // A third cycle in the same second gives the same band, so only the clock changed the
    // pictures.
    QCOMPARE(clockBand(), second);
}

void TestMainWindow::layoutSwitchMovesDockedHistory_data()
{
    QTest::addColumn<bool>("startVertical");
    QTest::addColumn<bool>("shown");
    QTest::newRow("to vertical, shown") << false << true;
    QTest::newRow("to horizontal, shown") << true << true;
    QTest::newRow("to vertical, hidden") << false << false;
    QTest::newRow("to horizontal, hidden") << true << false;
}

void TestMainWindow::layoutSwitchMovesDockedHistory()
{
    QFETCH(bool, startVertical);
    QFETCH(bool, shown);

    QVERIFY(open(true, true));
    // In the default horizontal layout the history sits in the bottom panel, even while it is
    // closed.
    QCOMPARE(logHost(), panelBas());
    if (startVertical)
        act("actVertical")->trigger();
    // When shown is false the history stays closed, and the switch must still move it to the other
    // panel.
    if (shown)
        act("actLog")->trigger();
    QWidget* from = startVertical ? panelDroite() : panelBas();
    QWidget* to = startVertical ? panelBas() : panelDroite();
    QAction* choice = act(startVertical ? "actHorizontal" : "actVertical");
    QCOMPARE(logHost(), from);

    // Two passes: the second triggers the action that is already checked, which must change
    // nothing.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize before = panel("client")->size();
        choice->trigger();
        QVERIFY(choice->isChecked());
        QCOMPARE(act(startVertical ? "actVertical" : "actHorizontal")->isChecked(), false);
        QCOMPARE(logHost(), to);
        QCOMPARE(m_log->dockPanel(), to);
        QCOMPARE(m_log->isVisible(), shown);
        // The new strip is as large as the live panel when the history is shown, and collapsed
        // when it is not. The old strip is always collapsed.
        QCOMPARE(panelSize(to), shown ? camSizeFor(to) : 0);
        QCOMPARE(panelSize(from), 0);
        if (pass == 1)
            QCOMPARE(panel("client")->size(), before); // choosing it again changes nothing
    }
}

void TestMainWindow::historyFloatsWhileHidden_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("horizontal") << false;
    QTest::newRow("vertical") << true;
}

// Opened while the window is in the tray, the history floats and remembers its panel, docks back
// when the window is restored, and collapses its panel when closed.
void TestMainWindow::historyFloatsWhileHidden()
{
    QFETCH(bool, vertical);

    QVERIFY(open(true, true));
    if (vertical)
        act("actVertical")->trigger();
    QWidget* home = vertical ? panelDroite() : panelBas();
    QCOMPARE(logHost(), home);
    // The client size with no history open, compared after docking and after closing.
    const QSize bare = panel("client")->size();

    // From the tray menu while hidden: it floats, and remembers its panel.
    tray()->hideApplication();
    // The window is hidden in the tray, so there is no panel to show the history in.
    QVERIFY(!tray()->isApplicationVisible());
    act("actLog")->trigger();
    QCOMPARE(logHost(), nullptr);
    QVERIFY(m_log->isWindow());
    QVERIFY(m_log->isVisible());
    // Floating while hidden, the history keeps its home panel as dockPanel. Both strips stay
    // collapsed.
    QCOMPARE(m_log->dockPanel(), home);
    QVERIFY(act("actLog")->isChecked());
    QCOMPARE(panelBas()->height(), 0);
    QCOMPARE(panelDroite()->width(), 0);

    // Restoring docks it back, its panel open.
    tray()->showApplication();
    // Restoring puts the history back in its home panel, at full size.
    QVERIFY(tray()->isApplicationVisible());
    QCOMPARE(logHost(), home);
    QVERIFY(m_log->isVisible());
    QCOMPARE(panelSize(home), camSizeFor(home));
    QVERIFY(panel("client")->size() != bare);

    // Closing it collapses its panel and unchecks the action; it stays in its panel.
    m_log->close();
    // Closing the history window unchecks the action and collapses its panel. The history keeps
    // its parent.
    QVERIFY(!act("actLog")->isChecked());
    QCOMPARE(panelSize(home), 0);
    QCOMPARE(logHost(), home);
    QCOMPARE(panel("client")->size(), bare);
}

// --- Tray ------------------------------------------------------------------------------------

void TestMainWindow::dragHistoryOutAndBack_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("bottom panel") << false;
    QTest::newRow("right panel") << true;
}

// Dragging the grip out floats the history and makes it forget its panel. A timer then checks
// where the floating window is, and docks it once it lies on its panel's strip.
void TestMainWindow::dragHistoryOutAndBack()
{
    QFETCH(bool, vertical);
    QVERIFY(open(true, true));
    if (vertical)
        act("actVertical")->trigger();
    QWidget* home = vertical ? panelDroite() : panelBas();
    const QSize bare = panel("client")->size();
    act("actLog")->trigger();
    QCOMPARE(logHost(), home);

    // Dragging the grip out floats the window where the mouse is; the panel collapses.
    auto* grip = m_w->findChild<DockGrip*>(QStringLiteral("logGrip"));
    QVERIFY(grip && grip->isVisible());
    // A 52 pixel drag of the grip, from (30, 8) to (30, 60).
    QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(30, 8));
    QTest::mouseMove(grip, QPoint(30, 60));
    QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(30, 60));
    QCOMPARE(logHost(), nullptr);
    QVERIFY(m_log->isWindow() && m_log->isVisible());
    // Unlike hiding into the tray, dragging out leaves no panel to go back to.
    QCOMPARE(m_log->dockPanel(), nullptr);
    QCOMPARE(panelSize(home), 0);
    QCOMPARE(panel("client")->size(), bare);

    // Moved far away it stays afloat; dropped on the strip of its panel it docks, shown.
    auto* dropTimer = m_w->findChild<QTimer*>(QStringLiteral("logDropTimer"));
    QVERIFY(dropTimer);
    // Each timeout of this timer is one check of where the floating window is.
    QSignalSpy dropChecked(dropTimer, &QTimer::timeout);
    // 400 pixels beyond the main window's bottom right corner, so the check finds no strip and the
    // history stays afloat.
    m_log->move(m_w->frameGeometry().bottomRight() + QPoint(400, 400));
    QVERIFY(dropChecked.wait(5000));
    QCOMPARE(logHost(), nullptr);
    const QRect main = m_w->frameGeometry();
    // 40 pixels inside the main frame near its right edge for the right panel, or near its bottom
    // edge for the bottom panel.
    m_log->move(vertical ? QPoint(main.right() - 40, main.top() + 40)
                         : QPoint(main.left() + 40, main.bottom() - 40));
    // Docking happens on a later timeout, so the test waits for it.
    QTRY_COMPARE(logHost(), home);
    QVERIFY(m_log->isVisible());
    QCOMPARE(m_log->dockPanel(), home);
    QCOMPARE(panelSize(home), camSizeFor(home));
}

void TestMainWindow::trayHint_data()
{
    QTest::addColumn<QString>("ftp");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("hint");
    const QString ftp = QStringLiteral("FTP : envoi à 10:00:00");
    const QString web = QStringLiteral("Web : 127.0.0.1 à 10:00:01");
    // The hint starts with the program name. Each status that is not empty follows on its own line
    // after CR LF, FTP before web.
    QTest::newRow("neither") << QString() << QString() << QStringLiteral("Pixamoor");
    QTest::newRow("ftp only") << ftp << QString() << QStringLiteral("Pixamoor\r\n") + ftp;
    QTest::newRow("web only") << QString() << web << QStringLiteral("Pixamoor\r\n") + web;
    QTest::newRow("both") << ftp << web
                          << QStringLiteral("Pixamoor\r\n") + ftp + QStringLiteral("\r\n") + web;
}

void TestMainWindow::trayHint()
{
    QFETCH(QString, ftp);
    QFETCH(QString, web);
    QFETCH(QString, hint);

    QVERIFY(open(false, false));
    // With no status at all, the hint is just the program name.
    QCOMPARE(tray()->hint(), QStringLiteral("Pixamoor"));
    // A stale hint must be replaced, not extended.
    pub().setFtpStatus(QStringLiteral("ancien"));
    pub().setWebStatus(QStringLiteral("ancien"));
    // A first update with the old statuses, which the second update must replace.
    m_w->UpdateTrayHint();
    pub().setFtpStatus(ftp);
    pub().setWebStatus(web);
    m_w->UpdateTrayHint();
    QCOMPARE(tray()->hint(), hint);
}

void TestMainWindow::previewOffShowsOfflinePicture_data()
{
    QTest::addColumn<QString>("endImage");  // bare names are found in the program folder
    QTest::addColumn<QByteArray>("format"); // how the file is written; empty: no file, "-": not a picture
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<bool>("fails");

    // Failing rows: no picture chosen, a file missing, or a file that is not a picture.
    QTest::newRow("no offline picture chosen") << QString() << QByteArray() << true << true;
    QTest::newRow("missing jpeg") << QStringLiteral("fin.jpg") << QByteArray() << true << true;
    QTest::newRow("missing bitmap") << QStringLiteral("fin.bmp") << QByteArray() << true << true;
    QTest::newRow("not a jpeg") << QStringLiteral("fin.jpg") << QByteArray("-") << true << true;
    // The extension's letter case plays no part in reading the bitmap.
    QTest::newRow("bitmap, ftp on") << QStringLiteral("Fin.BMP") << QByteArray("BMP") << true << false;
    // A ".jpeg" file is read as a JPEG. With FTP off, no upload is asked for.
    QTest::newRow(".jpeg read as jpeg, ftp off")
        << QStringLiteral("fin.jpeg") << QByteArray("JPG") << false << false;
}

void TestMainWindow::previewOffShowsOfflinePicture()
{
    QFETCH(QString, endImage);
    QFETCH(QByteArray, format);
    QFETCH(bool, ftp);
    QFETCH(bool, fails);

    QVERIFY(open(true, false));
    const QSize pictureSize(64, 48);
    // "-" writes text that cannot be read as a picture. An empty format writes no file at all.
    if (format == "-") {
        QFile f(m_dir->filePath(endImage));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    } else if (!format.isEmpty()) {
        QImage picture(pictureSize, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        // A 64x48 picture is written in the format of the row, under the name the setting gives.
        QVERIFY(picture.save(m_dir->filePath(endImage), format.constData()));
    }
    setSetting(&Settings::UseEnd, true);
    setSetting(&Settings::EndImage, endImage);
    setSetting(&Settings::FtpActif, ftp);
    pub().setLive(true);
    // IconRED before the call, so a failure can be seen to leave the icon alone.
    m_w->setTrayIcon(QStringLiteral("IconRED"));
    QSignalSpy uploads(&pub(), &Publisher::uploadWanted);

    if (fails) {
        // Every failing case throws PixError, leaves the icon and asks for no upload.
        QVERIFY_THROWS_EXCEPTION(PixError, m_w->actPreviewExecute());
        QCOMPARE(tray()->iconName(), QStringLiteral("IconRED"));
        QCOMPARE(uploads.count(), 0);
    } else {
        // On success the icon turns IconOFF, the cycle shows the 64x48 picture, and with FTP on
        // one upload is asked for with the setting's name as written.
        m_w->actPreviewExecute();
        QCOMPARE(tray()->iconName(), QStringLiteral("IconOFF"));
        QCOMPARE(cycle()->shownPicture().size(), pictureSize);
        QCOMPARE(uploads.count(), ftp ? 1 : 0);
        if (ftp)
            QCOMPARE(uploads.first().first().toString(), endImage);
    }
    // Whether it fails or not, live ends unchecked and the timer off.
    QVERIFY(!act("actPreview")->isChecked());
    QVERIFY(!cycle()->timerOn());
}

void TestMainWindow::trayClicks_data()
{
    // 1 means a tray is available, 0 means there is none.
    QTest::addColumn<int>("tray");
    QTest::addColumn<bool>("startHidden");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("visibleAfter");

    QTest::newRow("click hides into the tray") << 1 << false << false << false;
    QTest::newRow("click restores from the tray") << 1 << true << false << true;
    QTest::newRow("no tray: click minimises") << 0 << false << false << false;
    QTest::newRow("no tray: click restores") << 0 << true << false << true;
    QTest::newRow("double click while shown") << 1 << false << true << true;
    QTest::newRow("double click while hidden") << 1 << true << true << false;
}

void TestMainWindow::trayClicks()
{
    QFETCH(int, tray);
    QFETCH(bool, startHidden);
    QFETCH(bool, doubleClick);
    QFETCH(bool, visibleAfter);

    // The hook is read by the window, so it must be set before open.
    m_services.trayAvailable = [tray] { return tray != 0; };
    QVERIFY(open(true, true));
    Tray* t = this->tray();
    // Hiding first sends the window to the tray, or, without a tray, minimises it.
    if (startHidden) {
        t->hideApplication();
        QVERIFY(!t->isApplicationVisible());
        // Without a tray there is nothing to come back from: minimise instead.
        QCOMPARE(t->isHiddenInTray(), tray == 1);
        QCOMPARE(m_w->isMinimized(), tray == 0);
        QCOMPARE(m_w->isVisible(), tray == 0);
    }
    // The spies are made after the hiding, so they count only the effects of the click.
    QSignalSpy cyclesRun(cycle(), &CaptureCycle::cycleFinished);
    QSignalSpy restored(t, &Tray::restored);

    // A double click switches live on and runs one cycle, and the window stays as it was. A single
    // click toggles between shown and hidden.
    if (doubleClick)
        t->doubleClick();
    else
        t->click();

    QCOMPARE(t->isApplicationVisible(), visibleAfter);
    QCOMPARE(act("actPreview")->isChecked(), doubleClick);
    QCOMPARE(cyclesRun.count(), doubleClick ? 1 : 0);
    // restored is emitted only when the window comes back from being hidden.
    QCOMPARE(restored.count(), startHidden && visibleAfter ? 1 : 0);
    if (!visibleAfter) {
        // A window left out of sight is in the tray when there is one, and minimised otherwise.
        QCOMPARE(t->isHiddenInTray(), tray == 1);
        QCOMPARE(m_w->isMinimized(), tray == 0);
    }
}

void TestMainWindow::start(const CommandLine& commandLine, const QByteArray& ini)
{
    // No scheduled update check, whatever else the test's settings say.
    QByteArray quiet = ini;
    // An ini that names AutoCheck is kept as is. Otherwise "AutoCheck=0" is put just after the
    // "[Setup]" header, or a new [Setup] section holding it is placed in front. For example,
    // "[Setup]\r\nAutoHide=1\r\n" becomes "[Setup]\r\nAutoCheck=0\r\nAutoHide=1\r\n".
    if (!quiet.contains("AutoCheck="))
        quiet = quiet.contains("[Setup]\r\n")
                    ? QByteArray(quiet).replace("[Setup]\r\n", "[Setup]\r\nAutoCheck=0\r\n")
                    : "[Setup]\r\nAutoCheck=0\r\n" + quiet;
    // The settings file is written into this test's folder, which init set in the environment.
    QFile f(m_dir->filePath(QStringLiteral("pixamoor.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(quiet);
    f.close();
    m_w = std::make_unique<StartedWindow>(commandLine, m_history, m_services);
    m_log = new TfrmLog(m_history);
    m_w->attachLog(m_log);
    // showForStart applies the start rule, as when the program starts.
    m_w->showForStart();
}

void TestMainWindow::startNeverStrands_data()
{
    // Expected rule: headless, or no saved camera, always gives a normal start. Asking to hide, by
    // switch or by setting, gives the tray when there is one and a minimised window otherwise.
    QTest::addColumn<bool>("hideSwitch");
    QTest::addColumn<bool>("autoHide");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("trayThere");
    QTest::addColumn<StartShow>("expected");

    QTest::newRow("plain start") << false << false << true << false << true << StartShow::Normal;
    QTest::newRow("-hide, camera, tray") << true << false << true << false << true << StartShow::Tray;
    QTest::newRow("AutoHide, camera, tray") << false << true << true << false << true << StartShow::Tray;
    QTest::newRow("-hide, camera, no tray")
        << true << false << true << false << false << StartShow::Minimised;
    QTest::newRow("AutoHide, camera, no tray")
        << false << true << true << false << false << StartShow::Minimised;
    QTest::newRow("-hide, no camera, tray") << true << false << false << false << true << StartShow::Normal;
    QTest::newRow("AutoHide, no camera, no tray")
        << false << true << false << false << false << StartShow::Normal;
    // Headless wins over the hide switch, even with a camera and a tray.
    QTest::newRow("-hide, camera, headless") << true << false << true << true << true << StartShow::Normal;
    QTest::newRow("AutoHide, no camera, headless")
        << false << true << false << true << false << StartShow::Normal;
}

// The window's start mode must match ChooseStartShow, and a way back must always exist. A shown
// window, whether just shown or minimised, picks a source on its first show, so the test waits for
// driverIndex to leave -1. A window sent to the tray keeps driverIndex at 0.
void TestMainWindow::startNeverStrands()
{
    QFETCH(bool, hideSwitch);
    QFETCH(bool, autoHide);
    QFETCH(bool, camera);
    QFETCH(bool, headless);
    QFETCH(bool, trayThere);
    QFETCH(StartShow, expected);

    m_services.trayAvailable = [trayThere] { return trayThere; };
    m_services.headless = [headless] { return headless; };
    CommandLine commandLine;
    commandLine.hide = hideSwitch;
    // The ini names the hide setting, and with camera set it also saves the test pattern as the
    // source.
    QByteArray ini = "[Setup]\r\nAutoHide=" + QByteArray(autoHide ? "1" : "0") + "\r\n";
    if (camera)
        ini += "Driver=" + TestPatternDevice::description().toUtf8() + "\r\n";
    start(commandLine, ini);
    QCOMPARE(m_w->startShow(), expected);
    // The rule alone, without a window, must give the same answer as the window.
    QCOMPARE(ChooseStartShow(hideSwitch || autoHide, camera, headless, trayThere), expected);

    // Always a way back: the window, shown or minimised, or the icon of a tray that is there.
    auto* icon = m_w->findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    const bool windowThere = m_w->isVisible();
    QVERIFY(windowThere || (trayThere && icon->isVisible()));
    QCOMPARE(windowThere, expected != StartShow::Tray);
    QCOMPARE(m_w->isMinimized(), expected == StartShow::Minimised);
    // Only the tray start keeps the window in the tray, and only then is the tray icon visible.
    QCOMPARE(tray()->isHiddenInTray(), expected == StartShow::Tray);
    QCOMPARE(icon->isVisible(), expected == StartShow::Tray);
    // Shown, the window's first show chooses the camera when none was saved.
    if (windowThere)
        QTRY_VERIFY(pub().driverIndex() != -1);
    else
        QCOMPARE(pub().driverIndex(), 0);
    // Back from the tray, the window is what it was.
    if (expected == StartShow::Tray) {
        // A click on the icon brings the window back and hides the icon again.
        tray()->click();
        QVERIFY(m_w->isVisible());
        QVERIFY(!icon->isVisible());
    }
}

void TestMainWindow::placementKeepsWindowsOnScreen_data()
{
    // The two areas used are a primary screen 1920x1050 at (0, 0), whose height leaves the bottom
    // panel out, and a second screen 1280x1024 to its right.
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("expected");
    // Two screens side by side (see below); the first is the primary one, its panel at the bottom.
    QTest::newRow("inside stays") << QRect(100, 200, 400, 300) << QPoint(100, 200);
    QTest::newRow("on the second screen stays") << QRect(2000, 100, 400, 300) << QPoint(2000, 100);
    // Off every screen, the frame goes to the primary screen, clamped to its edges: x = 1920 - 400
    // = 1520 and y = 0.
    QTest::newRow("off every screen goes to the primary") << QRect(5000, -3000, 400, 300) << QPoint(1520, 0);
    // x is clamped to 0, and y to 1050 - 300 = 750, so the bottom stays above the panel.
    QTest::newRow("far left and below") << QRect(-4000, 9000, 400, 300) << QPoint(0, 750);
    // The frame lies on the second screen, but 3000 + 400 goes past its right edge at 3200, so x
    // becomes 2800.
    QTest::newRow("past the right edge") << QRect(3000, 500, 400, 300) << QPoint(2800, 500);
    // 900 + 300 goes past 1050, so the frame moves up to y = 750 and keeps its x.
    QTest::newRow("past the bottom, above the panel") << QRect(10, 900, 400, 300) << QPoint(10, 750);
    // A frame larger than any screen is put at the primary screen's top left corner.
    QTest::newRow("larger than the screen") << QRect(-50, -50, 4000, 3000) << QPoint(0, 0);
}

void TestMainWindow::placementKeepsWindowsOnScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, expected);
    const QList<QRect> areas{QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    QCOMPARE(WindowPlacement::inside(frame, areas), expected);
}

void TestMainWindow::savedPositionOffScreen_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("top");
    QTest::addColumn<bool>("kept");
    QTest::newRow("5000, -3000") << QByteArray("5000") << QByteArray("-3000") << false;
    QTest::newRow("-4000, 20") << QByteArray("-4000") << QByteArray("20") << false;
    QTest::newRow("30, 40 stays") << QByteArray("30") << QByteArray("40") << true;
}

void TestMainWindow::savedPositionOffScreen()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, top);
    QFETCH(bool, kept);
    // The saved position is written into the settings under Main.Left and Main.Top.
    start(CommandLine{}, "[Setup]\r\nMain.Left=" + left + "\r\nMain.Top=" + top + "\r\n");
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Wherever the saved position was, the whole frame ends inside the primary screen's available
    // area.
    QVERIFY2(
        area.contains(m_w->frameGeometry()),
        qPrintable(
            QStringLiteral("%1,%2 %3x%4").arg(m_w->x()).arg(m_w->y()).arg(m_w->width()).arg(m_w->height())));
    // A position already inside the area is kept exactly as saved.
    if (kept)
        QCOMPARE(m_w->pos(), QPoint(left.toInt(), top.toInt()));
}

void TestMainWindow::floatingHistoryStaysOnScreen()
{
    QVERIFY(open(true, true));
    // The main window at the right edge: the history floats beside it, but not past the edge.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Puts the frame's right edge on the area's right edge: x = right + 1 - frame width.
    m_w->move(area.right() + 1 - m_w->frameGeometry().width(), area.top());
    // In the tray, the history opens floating beside the main window instead of docked.
    tray()->hideApplication();
    // Calls the action's handler directly rather than going through its check mark.
    m_w->actLogExecute();
    QVERIFY(m_log->isVisible());
    QVERIFY(!logHost());
    QVERIFY2(area.contains(m_log->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(m_log->x())
                                                                   .arg(m_log->y())
                                                                   .arg(m_log->frameGeometry().width())
                                                                   .arg(m_log->frameGeometry().height())));
}

void TestMainWindow::everyShortcutReachesItsAction()
{
    // Any warning about an ambiguous shortcut fails the test, in either letter case, so two
    // actions holding one key show up as a failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Aa]mbiguous")));
    QVERIFY(open(true, true));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));

    // One holder per key: menu entries with captions of their own show the key, but do not take it.
    QHash<QKeySequence, QStringList> holders;
    // Collects the holders of every key sequence set on any action of the window.
    for (QAction* a : m_w->findChildren<QAction*>()) {
        if (!a->shortcut().isEmpty())
            holders[a->shortcut()] << a->objectName();
    }
    const QHash<QKeySequence, QString> expected{
        {QKeySequence(QStringLiteral("F8")), QStringLiteral("actPreview")},
        {QKeySequence(QStringLiteral("F4")), QStringLiteral("actLog")},
        {QKeySequence(QStringLiteral("Ctrl+P")), QStringLiteral("actOptions")},
        {QKeySequence(QStringLiteral("Ctrl+S")), QStringLiteral("actPhoto")}};
    // Exactly four keys are held, one for each expected action.
    QCOMPARE(holders.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Each key has a single holder. Menu entries that show the key in their captions must not
        // hold it.
        QCOMPARE(holders.value(it.key()), QStringList{it.value()});
        QAction* a = act(it.value().toLatin1().constData());
        QVERIFY2(a->isEnabled(), qPrintable(it.value()));
        QSignalSpy triggered(a, &QAction::triggered);
        // The key is sent to the window, and its action must fire exactly once.
        QTest::keySequence(m_w.get(), it.key());
        QCOMPARE(triggered.count(), 1);
    }
    // And the keys did what their actions do.
    QVERIFY(pub().isLive());
    // F8 switched live on and F4 opened the history.
    QVERIFY(m_log->isVisible());
    // The menu entry with its own caption still shows its key.
    QAction* logItem = m_w->findChild<QAction*>(QStringLiteral("actLogItem"));
    // The log's menu entry shows "F4" after a tab in its caption, without holding the key.
    QVERIFY(logItem);
    QVERIFY2(logItem->text().endsWith(QStringLiteral("\tF4")), qPrintable(logItem->text()));
}

void TestMainWindow::timelapseCancelledFromTheStatusBar()
{
    QVERIFY(open(true, true));
    // Pictures dated two days back, 30 of them at one-minute steps from 9:00. Hue i*12 gives each
    // one a different colour.
    const QDate day = QDate::currentDate().addDays(-2);
    const QString archive = m_dir->filePath(QStringLiteral("archive/"));
    const QString films = m_dir->filePath(QStringLiteral("films/"));
    QVERIFY(QDir().mkpath(archive));
    for (int i = 0; i < 30; ++i) {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 12, 200, 200));
        JpegCodec::writeFile(archive + LocalArchive::fileName(QDateTime(day, QTime(9, i))),
                             JpegCodec::encode(picture, 80));
    }
    setSetting(&Settings::ArchiveFolder, archive);
    setSetting(&Settings::TimelapseFolder, films);
    QSignalSpy progress(&pub(), &Publisher::timelapseProgress);

    // One day, first and last. The job runs while the test goes on.
    pub().makeTimelapse(day, day);
    // While the video is made: the bar, its Cancel button, and the tray hint say so.
    auto* bar = m_w->findChild<QProgressBar*>(QStringLiteral("pbTimelapseStatus"));
    // The status bar holds the progress and its Cancel button while the video is made. The bar's
    // text is the publisher's status, which also ends the tray hint.
    auto* cancel = m_w->findChild<QPushButton*>(QStringLiteral("btnTimelapseCancel"));
    QVERIFY(bar && bar->isVisible());
    QVERIFY(cancel && cancel->isVisible() && cancel->isEnabled());
    QCOMPARE(cancel->text(), Msg(QStringLiteral("TimelapseStop")));
    QCOMPARE(bar->format(), pub().timelapseStatus());
    QVERIFY2(tray()->hint().endsWith(pub().timelapseStatus()), qPrintable(tray()->hint()));
    // The hint names the day in ISO format.
    QVERIFY(tray()->hint().contains(day.toString(Qt::ISODate)));

    // After the click, the job ends with a progress of -1. The test waits up to 60 seconds for it.
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().first().toInt() == -1, 60000);
    // Once the job ends, the bar and the button are gone and the hint is back to the program name.
    QVERIFY(!bar->isVisible());
    QVERIFY(!cancel->isVisible());
    QCOMPARE(tray()->hint(), QStringLiteral("Pixamoor"));
    // The second field of the last history line is the cancellation message with the day.
    const QString last = HistoryLog::splitLine(m_history.lines().last()).at(1);
    QCOMPARE(last, MsgFmt(QStringLiteral("TimelapseCancelled"), {day.toString(Qt::ISODate)}));
    // Stopped, and nothing left behind: no video, no half-written file.
    QCOMPARE(QDir(films).entryList(QDir::Files | QDir::Hidden), QStringList());
}

PIXAMOOR_TEST_MAIN(TestMainWindow)

void TestMainWindow::snapshots()
{
    // The window is made active so that F12 below reaches its shortcuts.
    QVERIFY(open(true, true));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    // createFolders makes the capture and autosave folders that the settings name, before anything
    // is written into them.
    pub().createFolders();
    cycleOf(pub()).TimerTimer(); // a frame in the camera's buffer
    const QString folder = m_dir->filePath(QStringLiteral("shots/"));
    QVERIFY(QDir().mkpath(folder));
    // The temporary bitmap that a snapshot goes through. It must not be left behind after any of
    // the steps below.
    const QString temp = pub().settings().PathCapture + QStringLiteral("temp.bmp");

    // The save dialog: JPEG and bitmap by extension, a refused extension recorded, a cancel.
    SaveDialog::setNextName(folder + QStringLiteral("a.JPG"));
    // setNextName gives the name the save dialog returns next, without showing it. An uppercase
    // ".JPG" is still written as JPEG, at the source's 320x240.
    act("actPhoto")->trigger();
    QCOMPARE(JpegCodec::decodeFile(folder + QStringLiteral("a.JPG")).size(), QSize(320, 240));
    SaveDialog::setNextName(folder + QStringLiteral("b.bmp"));
    act("actPhoto")->trigger();
    QCOMPARE(QImage(folder + QStringLiteral("b.bmp")).size(), QSize(320, 240));
    // ".jpeg" is refused: no file is written, and the history's last line names the file.
    SaveDialog::setNextName(folder + QStringLiteral("c.jpeg"));
    act("actPhoto")->trigger();
    QVERIFY(!QFile::exists(folder + QStringLiteral("c.jpeg")));
    QVERIFY2(m_history.lines().last().contains(QStringLiteral("c.jpeg")),
             qPrintable(m_history.lines().last()));
    // An empty name is a cancel. The folder still holds only the two files written before.
    SaveDialog::setNextName(QString());
    act("actPhoto")->trigger();
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    QVERIFY(!QFile::exists(temp));

    // F12 writes the next photo; with a modifier the photo becomes the offline picture.
    const QString autoSave = pub().settings().PathAutoSave;
    // The offline picture setting before F12, which a plain F12 leaves alone.
    const QString endBefore = pub().settings().EndImage;
    // F12 writes "Photo 1.jpg" in the autosave folder, and each further photo takes the next
    // number.
    QTest::keyClick(m_w.get(), Qt::Key_F12);
    QVERIFY(QFile::exists(autoSave + QStringLiteral("Photo 1.jpg")));
    QCOMPARE(pub().settings().EndImage, endBefore);
    // With Shift, the new photo becomes the offline picture.
    QTest::keyClick(m_w.get(), Qt::Key_F12, Qt::ShiftModifier);
    QVERIFY(QFile::exists(autoSave + QStringLiteral("Photo 2.jpg")));
    QCOMPARE(pub().settings().EndImage, autoSave + QStringLiteral("Photo 2.jpg"));
    QVERIFY(!QFile::exists(temp));
}

void TestMainWindow::unlocalizeExportsAtEveryShow()
{
    // The export is written to the current folder, so it is switched to the test's folder and
    // restored at the end.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    CommandLine commandLine;
    // The unlocalize switch makes the window export its texts each time it is shown.
    commandLine.unlocalize = true;
    m_w = std::make_unique<StartedWindow>(commandLine, m_history, m_services);
    const QString main = m_dir->filePath(QStringLiteral("Local-Main.txt"));
    m_w->show();
    // The first show's handler is queued, so the test waits for the file.
    QTRY_VERIFY(QFile::exists(main));
    QVERIFY(QFile::remove(main));
    // After the file is removed, a second show must write it again.
    m_w->hide();
    m_w->show();
    QVERIFY(QFile::exists(main));
    QFile file(main);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The exported text begins with the main window's caption line.
    QVERIFY(file.readAll().startsWith("frmPixamoor="));
    // The window is destroyed before the current folder is restored.
    m_w.reset();
    QVERIFY(QDir::setCurrent(before));
}

#include "tst_main_window.moc"

// Each entry of the snapshot's save dialog lists the files its patterns name, "Tous" both kinds.
void TestMainWindow::saveDialogFilters()
{
    // Each filter of the snapshot's save dialog must list only the files its patterns name, and
    // "Tous" must list both kinds.
    QVERIFY(open(true, true));
    pub().createFolders();
    cycleOf(pub()).TimerTimer(); // a frame in the camera's buffer
    const QString folder = m_dir->filePath(QStringLiteral("listed/"));
    QVERIFY(QDir().mkpath(folder));
    // Empty files in four extensions. ".txt" and ".jpeg" match no filter, so they must never be
    // listed.
    for (const char* name : {"a.jpg", "b.bmp", "c.txt", "d.jpeg"}) {
        QFile f(folder + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Expected listing per filter, sorted: JPEG, then bitmap, then both.
    const QList<QStringList> expected{{QStringLiteral("a.jpg")},
                                      {QStringLiteral("b.bmp")},
                                      {QStringLiteral("a.jpg"), QStringLiteral("b.bmp")}};
    QStringList filters;
    QList<QStringList> listed;
    // The script runs on the real dialog in place of a user. It returns an empty name, which
    // cancels the snapshot.
    SaveDialog::setNextScript([&](QFileDialog& dlg) {
        filters = dlg.nameFilters();
        dlg.setDirectory(folder);
        // "listView" is the list inside a non-native QFileDialog. When it is absent the script
        // cancels, and the comparison below fails.
        auto* view = dlg.findChild<QListView*>(QStringLiteral("listView"));
        if (!view)
            return QString();
        auto names = [view] {
            QStringList out;
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < view->model()->rowCount(root); ++r)
                out << view->model()->index(r, 0, root).data().toString();
            out.sort();
            return out;
        };
        // The loop is bounded by both lists, so a dialog with fewer filters cannot index past the
        // end.
        for (qsizetype i = 0; i < filters.size() && i < expected.size(); ++i) {
            dlg.selectNameFilter(filters.at(i));
            // The model refilters after a filter is selected, so the script waits for the listing.
            // The result is not checked here, since a mismatch shows in the comparison after the
            // dialog.
            [[maybe_unused]] const bool shown = QTest::qWaitFor([&] { return names() == expected.at(i); });
            listed << names();
        }
        return QString(); // cancelled
    });
    act("actPhoto")->trigger();
    QCOMPARE(filters.size(), 3);
    QVERIFY2(filters.at(0).startsWith(QStringLiteral("Fichier image JPEG")), qPrintable(filters.at(0)));
    QVERIFY2(filters.at(2).startsWith(QStringLiteral("Tous (")), qPrintable(filters.at(2)));
    QCOMPARE(listed, expected);
    // Even a cancelled snapshot leaves no temporary bitmap.
    QVERIFY(!QFile::exists(pub().settings().PathCapture + QStringLiteral("temp.bmp")));
}

void TestMainWindow::trayMenuSpeaksFromTheStart_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("entries"); // the tray menu's entries, separators left out
    QTest::addColumn<QString>("previewHint");
    QTest::newRow("-US -hide") << true << QStringList{"Restaure",
                                                      "Enable &live",
                                                      "Enable &FTP update",
                                                      "Enable &Web server",
                                                      "History...",
                                                      "&Preferences...",
                                                      "&Exit"}
                               << "Enable live\n(if disabled, send offline picture)";
    QTest::newRow("-FR -hide") << false
                               << QStringList{"Restaurer",
                                              "Activer le &direct",
                                              "Activer envoi &FTP",
                                              "Activer serveur &Web",
                                              "Historique...",
                                              "&Préférences...",
                                              "&Quitter"}
                               << "Activer le direct\n(en désactivé envoie l'image de fin)";
}

// Started hidden into the tray, the tray menu and the hints speak the interface's language before
// the window is ever shown.
void TestMainWindow::trayMenuSpeaksFromTheStart()
{
    // Started into the tray with a language switch and the other language saved, the tray menu, a
    // tooltip and the history's title must already be in the switch's language, before the window
    // is ever shown.
    QFETCH(bool, english);
    QFETCH(QStringList, entries);
    QFETCH(QString, previewHint);
    // Not headless, so the hide switch can send the window to the tray.
    m_services.headless = [] { return false; };
    CommandLine commandLine;
    commandLine.hide = true;
    commandLine.us = english;
    commandLine.fr = !english;
    // The other language saved, so that only the switch can be what decides.
    start(commandLine, "[Setup]\r\nAutoCheck=0\r\nLangue=" + QByteArray(english ? "FR" : "US") +
                           "\r\nDriver=" + TestPatternDevice::description().toUtf8() + "\r\n");
    // The window went to the tray and was never shown.
    QCOMPARE(m_w->startShow(), StartShow::Tray);
    QVERIFY(!m_w->isVisible());
    auto* menu = m_w->findChild<QMenu*>(QStringLiteral("pmTray"));
    QVERIFY(menu);
    QStringList shown;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            shown << a->text().section(u'\t', 0, 0);
    QCOMPARE(shown, entries);
    // The tooltip's CR LF is turned into "\n" before the comparison.
    QCOMPARE(act("actPreview")->toolTip().replace(QStringLiteral("\r\n"), QStringLiteral("\n")), previewHint);
    QCOMPARE(m_log->windowTitle(), english ? QStringLiteral("History") : QStringLiteral("Historique"));
}

// A checked menu entry with an icon shows a tick on its icon, in the menus and the tray menu.
void TestMainWindow::checkedMenuItemsShowATick()
{
    QVERIFY(open(true, true));
    const QRgb badge = AppIcons::kTickBadge.rgb();
    // Counts the pixels of exactly the tick badge's colour in a grab of the menu. adjustSize gives
    // the menu its size without showing it.
    auto ticks = [badge](QMenu* menu) {
        menu->adjustSize();
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixel(x, y) == badge;
        return n;
    };
    auto* options = m_w->findChild<QMenu*>(QStringLiteral("menuactOptions"));
    auto* trayMenu = m_w->findChild<QMenu*>(QStringLiteral("pmTray"));
    QVERIFY(options && trayMenu);
    setSetting(&Settings::FtpActif, false);
    setSetting(&Settings::WebActif, false);
    pub().applyRules();
    // The action follows the setting through syncing, so the test waits for its check mark.
    QTRY_VERIFY(!act("actEnableFTP")->isChecked());
    // With FTP and web off, neither menu shows a tick.
    QCOMPARE(ticks(options), 0);
    QCOMPARE(ticks(trayMenu), 0);

    setSetting(&Settings::FtpActif, true);
    pub().applyRules();
    QTRY_VERIFY(act("actEnableFTP")->isChecked());
    const int one = ticks(options);
    // More than 10 matching pixels tell a drawn tick from a few stray pixels of the same colour.
    QVERIFY2(one > 10, qPrintable(QString::number(one)));
    // The tray menu shows the same single tick, so its count is the same.
    QCOMPARE(ticks(trayMenu), one);
    setSetting(&Settings::FtpActif, false);
    // The layout entries, one of the two always checked.
    auto* view = m_w->findChild<QMenu*>(QStringLiteral("menuactPreview"));
    // One of the two layout actions is always checked, so the view menu always shows a tick.
    QVERIFY(view);
    QVERIFY(act("actHorizontal")->isChecked() != act("actVertical")->isChecked());
    QVERIFY(ticks(view) > 10);
}

void TestMainWindow::timelapseFromTheMenu()
{
    QVERIFY(open(true, true));
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const QString archive = m_dir->filePath(QStringLiteral("archive/"));
    // Four small pictures dated yesterday, one per minute from 9:00, each of a different hue.
    QVERIFY(QDir().mkpath(archive));
    for (int i = 0; i < 4; ++i) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 60, 200, 200));
        JpegCodec::writeFile(archive + LocalArchive::fileName(QDateTime(yesterday, QTime(9, i))),
                             JpegCodec::encode(picture, 80));
    }
    setSetting(&Settings::ArchiveFolder, archive);
    setSetting(&Settings::TimelapseFolder, m_dir->filePath(QStringLiteral("films")));

    // The menu opens the dialog on the day before; Make runs the core's job, Cancel is for a running one.
    act("actTimelapse")->trigger();
    // The dialog opens on yesterday for both dates.
    auto* dialog = m_w->findChild<QDialog*>(QStringLiteral("dlgTimelapse"));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->findChild<QDateEdit*>(QStringLiteral("deFirst"))->date(), yesterday);
    QCOMPARE(dialog->findChild<QDateEdit*>(QStringLiteral("deLast"))->date(), yesterday);
    auto* make = dialog->findChild<QPushButton*>(QStringLiteral("btnMake"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("btnCancel"));
    // Before the job, Make is enabled and Cancel is not. Running, they swap, and when the job ends
    // they swap back.
    QVERIFY(make->isEnabled() && !cancel->isEnabled());
    QSignalSpy progress(&pub(), &Publisher::timelapseProgress);
    make->click();
    QVERIFY(!make->isEnabled() && cancel->isEnabled());
    // The window's status bar shows the progress while the video is made, then goes.
    auto* bar = m_w->findChild<QProgressBar*>(QStringLiteral("pbTimelapseStatus"));
    // The status bar shows the progress only while the video is made.
    QVERIFY(bar && bar->isVisible());
    // A progress of -1 marks the end of the job. The test waits up to 60 seconds for it.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().first().toInt() == -1, 60000);
    QVERIFY(!bar->isVisible());
    QVERIFY(make->isEnabled() && !cancel->isEnabled());
    // The video is named after the day as yyyy-MM-dd, with ".mp4", in the films folder.
    const QString video =
        m_dir->filePath(QStringLiteral("films/")) + yesterday.toString(QStringLiteral("yyyy-MM-dd")) + ".mp4";
    // On failure, the whole history is printed to show why no video was written.
    QVERIFY2(QFileInfo(video).size() > 0, qPrintable(m_history.lines().join(u'\n')));
    // The last history line names the day in ISO format.
    QVERIFY2(m_history.lines().last().contains(yesterday.toString(Qt::ISODate)),
             qPrintable(m_history.lines().last()));
}
