/*
 * Tests the video source chooser and the camera settings and format dialogs without a real camera
 * or a user. TfrmSource is checked for its texts, list sizing, OK enabling, double-click and
 * placement, and its static choose() is driven by an answer scripted beforehand with
 * setNextAnswer. SourceDialog and FormatDialog run against a V4l2Device built on ScriptedV4l2,
 * whose recorded control values and frame size show what reached the device. With no scripted
 * answer on the offscreen platform, these dialogs return their cancel result instead of waiting.
 */
#include "ScriptedV4l2.h"
#include "TestMain.h"

#include "imaging/V4l2Device.h"
#include "DeviceCamera.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/SourceDialog.h"
#include "imaging/gui/TfrmSource.h"
#include "platform/PixError.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

namespace {

// Builds count names numbered from 1; this is the list that choose() is checked to display.
QStringList names(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("Caméra %1").arg(i + 1);
    return list;
}

// One scripted camera with three controls. As the dialog tests show, the last numbers act as
// minimum, maximum, default and current value: brightness, for example, runs from 0 to 255 with
// default 128 and current value 100.
ScriptedV4l2::Node camera()
{
    ScriptedV4l2::Node n;
    n.card = "Cam";
    n.controls = {
        ScriptedV4l2::control(V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 128, 100),
        ScriptedV4l2::control(V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 64, 32, 10),
        ScriptedV4l2::control(V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Auto", V4L2_CTRL_TYPE_BOOLEAN, 0,
                              1, 1, 0),
    };
    return n;
}

QString key(quint32 id)
{
    // The id in hexadecimal, matching the suffix the settings dialog puts after tb_, se_ and cb_
    // in its per-control widget names.
    return QString::number(id, 16);
}

} // namespace

class TestSourceDialog : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void listHeight_data();
    void listHeight();
    void okEnabling();
    void doubleClickIsOk();
    void centredOnParent();
    void choose_data();
    void choose();
    void chooseNeverWaitsOffscreen();
    void sourceDialog_data();
    void sourceDialog();
    void formatDialog_data();
    void formatDialog();
};

void TestSourceDialog::texts()
{
    TfrmSource dlg;
    // Object names are checked because the tests below find every child widget by name.
    QCOMPARE(dlg.objectName(), QStringLiteral("frmSource"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Sources vidéo"));
    QCOMPARE(dlg.findChild<QLabel*>("Label1")->text(), QStringLiteral("Sources vidéos disponibles :"));
    QVERIFY(dlg.findChild<QListWidget*>("Liste"));
    auto* ok = dlg.findChild<QPushButton*>("btnOK");
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    QCOMPARE(dlg.findChild<QPushButton*>("btnAnnuler")->text(), QStringLiteral("Annuler"));
    QCOMPARE(dlg.layout()->contentsMargins(), QMargins(5, 5, 5, 5));
}

void TestSourceDialog::listHeight_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("rows");
    // The list shows at least 2 and at most 10 rows: 0 or 1 entries still get 2 rows, and 11
    // entries get 10 plus a scroll bar.
    QTest::newRow("none") << 0 << 2;
    QTest::newRow("one") << 1 << 2;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("ten") << 10 << 10;
    QTest::newRow("eleven") << 11 << 10;
}

void TestSourceDialog::listHeight()
{
    QFETCH(int, entries);
    QFETCH(int, rows);

    // One row's height, from a list that has rows.
    TfrmSource probe;
    // Measured on a separate one-entry dialog, because an empty list has no row to measure.
    probe.setDrivers(names(1), 0);
    const int rowHeight = probe.findChild<QListWidget*>("Liste")->sizeHintForRow(0);
    QVERIFY(rowHeight > 0);

    TfrmSource dlg;
    dlg.setDrivers(names(entries), -1);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* list = dlg.findChild<QListWidget*>("Liste");
    // The outer height is the rows plus the frame at top and bottom; for example, 3 rows of 17
    // pixels with a 1-pixel frame give 53.
    QCOMPARE(list->height(), rows * rowHeight + 2 * list->frameWidth());
    QCOMPARE(list->viewport()->height(), rows * rowHeight);
    // Up to ten entries all show; more scroll.
    QTRY_COMPARE(list->verticalScrollBar()->maximum() > 0, entries > 10);
    // The dialog grows around the list.
    QVERIFY(dlg.height() >= list->height() + 10);
    // The list's bottom-right corner, in global coordinates, must lie inside the dialog, so the
    // list is not clipped.
    QVERIFY(dlg.geometry().contains(dlg.mapToGlobal(list->geometry().bottomRight())));
}

void TestSourceDialog::okEnabling()
{
    TfrmSource dlg;
    auto* list = dlg.findChild<QListWidget*>("Liste");
    auto* ok = dlg.findChild<QPushButton*>("btnOK");

    dlg.setDrivers(names(3), -1);
    dlg.show();
    // With index -1 nothing is selected, so OK stays disabled.
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dlg.selectedIndex(), -1);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QVERIFY(ok->isEnabled());
    QCOMPARE(dlg.selectedIndex(), 2);

    // Clearing the selection in code, not with the mouse, must also disable OK.
    list->clearSelection();
    QVERIFY(!ok->isEnabled());
    dlg.hide();

    dlg.setDrivers(names(3), 1);
    dlg.show();
    QVERIFY(ok->isEnabled());
    QCOMPARE(dlg.selectedIndex(), 1);
    dlg.hide();

    // An empty list asked for index 0 still has nothing selected.
    dlg.setDrivers({}, 0);
    dlg.show();
    QVERIFY(!ok->isEnabled());
}

void TestSourceDialog::doubleClickIsOk()
{
    TfrmSource dlg;
    dlg.setDrivers(names(4), 0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* list = dlg.findChild<QListWidget*>("Liste");
    const QPoint at = list->visualItemRect(list->item(3)).center();
    // The single click selects the item; the double-click then accepts the dialog, which hides it
    // with that item chosen.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.selectedIndex(), 3);
}

void TestSourceDialog::centredOnParent()
{
    QWidget owner;
    owner.setGeometry(200, 150, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TfrmSource dlg(&owner);
    dlg.setDrivers(names(2), 0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint delta = dlg.geometry().center() - owner.geometry().center();
    // A one-pixel tolerance allows for rounding when centring; on failure, the message shows the
    // offset.
    QVERIFY2(delta.manhattanLength() <= 1, qPrintable(QStringLiteral("%1,%2").arg(delta.x()).arg(delta.y())));
}

void TestSourceDialog::choose_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("expected");
    // answer is the scripted user choice, with -1 meaning cancel; with an empty list even an
    // answer of 0 gives -1.
    QTest::newRow("cancel keeps nothing") << 2 << 1 << -1 << -1;
    QTest::newRow("pick another") << 3 << 0 << 2 << 2;
    QTest::newRow("pick the current one") << 3 << 1 << 1 << 1;
    QTest::newRow("empty list") << 0 << -1 << 0 << -1;
}

void TestSourceDialog::choose()
{
    QFETCH(int, entries);
    QFETCH(int, current);
    QFETCH(int, answer);
    QFETCH(int, expected);

    QWidget owner;
    int prepared = 0;
    QStringList shown;
    // Must be set before choose(), which uses it instead of waiting for a user.
    TfrmSource::setNextAnswer(answer);
    // The callback is called once, with the filled dialog, before the answer is applied; that is
    // why it still sees the current index selected.
    const int chosen = TfrmSource::choose(&owner, names(entries), current, [&](QDialog* dlg) {
        ++prepared;
        QCOMPARE(dlg->objectName(), QStringLiteral("frmSource"));
        auto* list = dlg->findChild<QListWidget*>("Liste");
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        QCOMPARE(qobject_cast<TfrmSource*>(dlg)->selectedIndex(), current);
    });
    QCOMPARE(chosen, expected);
    QCOMPARE(prepared, 1);
    QCOMPARE(shown, names(entries));
    // The dialog was a child of owner, so finding none left shows that choose() deleted it before
    // returning.
    QVERIFY(owner.findChildren<TfrmSource*>().isEmpty()); // freed on closing
}

void TestSourceDialog::chooseNeverWaitsOffscreen()
{
    // The checks below rely on the offscreen platform, which the test run must select.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    bool prepared = false;
    // With no scripted answer, choose() returns -1 straight away and never calls the prepare
    // callback.
    QCOMPARE(TfrmSource::choose(nullptr, names(2), 1, [&](QDialog*) { prepared = true; }), -1);
    QVERIFY(!prepared);
    ScriptedV4l2 fake;
    fake.addNode(0, camera());
    V4l2Device device(fake.functions(), "/dev/video0");
    device.open();
    DeviceCamera camera(device);
    QVERIFY(!SourceDialog::run(nullptr, camera));
    QVERIFY(!FormatDialog::run(nullptr, camera).isValid());
    // 64 by 48 is the scripted device's own size, as the same row of formatDialog shows, so the
    // format dialog left it unchanged.
    QCOMPARE(device.frameSize(), QSize(64, 48));
}

void TestSourceDialog::sourceDialog_data()
{
    QTest::addColumn<bool>("pressDefaults");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("whiteBalance");
    // The expected values are the device's control values after run(). OK keeps the last edits,
    // while Cancel restores the values from when the dialog opened, 100, 10 and 0, even after
    // Defaults.
    QTest::newRow("ok keeps the changes") << false << true << 200 << 10 << 1;
    QTest::newRow("cancel restores") << false << false << 100 << 10 << 0;
    QTest::newRow("defaults then ok") << true << true << 128 << 32 << 1;
    QTest::newRow("defaults then cancel") << true << false << 100 << 10 << 0;
}

void TestSourceDialog::sourceDialog()
{
    QFETCH(bool, pressDefaults);
    QFETCH(bool, accept);
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(int, whiteBalance);

    ScriptedV4l2 fake;
    fake.addNode(0, camera());
    V4l2Device device(fake.functions(), "/dev/video0");
    device.open();

    // Plays the user while the dialog is open: it checks that the widgets start at the device's
    // values, edits them, then closes with OK or Cancel.
    SourceDialog::setNextAnswer([&](SourceDialog& dlg) {
        auto* slider = dlg.findChild<QSlider*>("tb_" + key(V4L2_CID_BRIGHTNESS));
        auto* spin = dlg.findChild<QSpinBox*>("se_" + key(V4L2_CID_BRIGHTNESS));
        auto* check = dlg.findChild<QCheckBox*>("cb_" + key(V4L2_CID_AUTO_WHITE_BALANCE));
        QVERIFY(slider && spin && check);
        QCOMPARE(slider->maximum(), 255);
        QCOMPARE(slider->value(), 100);
        QVERIFY(!check->isChecked());

        slider->setValue(200); // reaches the camera at once
        QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), 200);
        QCOMPARE(spin->value(), 200);
        // The spin box and slider mirror each other, and a change from either one reaches the
        // device at once.
        spin->setValue(150);
        QCOMPARE(slider->value(), 150);
        QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), 150);
        // Brightness ends at 200, so the OK rows can show that the last edit was kept.
        slider->setValue(200);
        check->setChecked(true);
        QCOMPARE(fake.controlValue(0, V4L2_CID_AUTO_WHITE_BALANCE), 1);

        if (pressDefaults) {
            // Defaults sets every control back to its default, contrast included, and writes each
            // one to the device.
            dlg.findChild<QPushButton*>("btnDefaut")->click();
            QCOMPARE(slider->value(), 128);
            QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), 128);
            QCOMPARE(fake.controlValue(0, V4L2_CID_CONTRAST), 32);
            QVERIFY(check->isChecked());
        }
        dlg.findChild<QPushButton*>(accept ? "btnOK" : "btnAnnuler")->click();
    });
    DeviceCamera camera(device);
    QCOMPARE(SourceDialog::run(nullptr, camera), accept);
    QCOMPARE(fake.controlValue(0, V4L2_CID_BRIGHTNESS), brightness);
    QCOMPARE(fake.controlValue(0, V4L2_CID_CONTRAST), contrast);
    QCOMPARE(fake.controlValue(0, V4L2_CID_AUTO_WHITE_BALANCE), whiteBalance);
}

void TestSourceDialog::formatDialog_data()
{
    QTest::addColumn<QSize>("answer");
    QTest::addColumn<QSize>("returned");
    QTest::addColumn<QSize>("deviceSize");
    // Only sizes the device offers are applied. An unoffered 800 by 600 is treated like a cancel:
    // it returns an empty size and leaves the device at 64 by 48.
    QTest::newRow("smaller") << QSize(32, 24) << QSize(32, 24) << QSize(32, 24);
    QTest::newRow("same") << QSize(64, 48) << QSize(64, 48) << QSize(64, 48);
    QTest::newRow("cancel") << QSize() << QSize() << QSize(64, 48);
    QTest::newRow("not offered") << QSize(800, 600) << QSize() << QSize(64, 48);
}

void TestSourceDialog::formatDialog()
{
    QFETCH(QSize, answer);
    QFETCH(QSize, returned);
    QFETCH(QSize, deviceSize);

    ScriptedV4l2 fake;
    fake.addNode(0, camera());
    V4l2Device device(fake.functions(), "/dev/video0");
    device.open();

    FormatDialog::setNextAnswer(answer);
    DeviceCamera view(device);
    QCOMPARE(FormatDialog::run(nullptr, view), returned);
    QCOMPARE(device.frameSize(), deviceSize);
    QCOMPARE(fake.size(0), deviceSize);
    // In every row the device is streaming after the dialog, whether or not its size changed.
    QVERIFY(fake.streaming(0));
}

PIXAMOOR_TEST_MAIN(TestSourceDialog)

#include "tst_source_dialog.moc"
