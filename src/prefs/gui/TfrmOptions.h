#pragma once

#include "net/FtpUpload.h"
#include "prefs/OptionsForm.h"

#include <QDialog>
#include <functional>
#include <optional>

class FilenameEdit;
class Publisher;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The preferences dialog: every setting not edited elsewhere, filled from the Publisher's
// settings when it shows and read back as an OptionsForm; the apply steps are the caller's
// (Preferences::apply). Its Test button makes a one-off upload with the values typed here through
// the upload worker, so the window stays responsive; a result that arrives after the dialog closed
// is dropped.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kClientWidth = 670;
    static constexpr int kClientHeight = 368;

    explicit TfrmOptions(Publisher& publisher, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // actOptionsExecute's dialog: made, shown modally over parent and freed; the form when it
    // closed with OK. Where nobody can answer (the offscreen platform) and no next answer is set,
    // nothing is opened. While one is open, another call brings it to the front and gives nothing.
    static std::optional<OptionsForm> execute(QWidget* parent, Publisher& publisher);
    // Seam for tests: the next execute() shows the dialog and hands it to script instead of
    // waiting; a dialog the script leaves open is cancelled.
    static void setNextAnswer(std::function<void(TfrmOptions&)> script);

    // The controls' values.
    OptionsForm form() const;
    // A Test upload is running.
    bool testRunning() const { return m_testTicket != 0; }

    // Handlers.
    void FormCreate();
    void FormShow();
    void tbJpegChange();
    QString tbJpegToolTip() const;
    void cbFinClick();
    void cbLimitClick();
    void cbUseMajClick();
    QString jvFinAfterDialog(const QString& chosen) const;
    void btnOKClick();
    // The exit handler of jvFin: the same check as OK, and the dialog stays open.
    void jvFinExit();
    void btnTestFTPClick();
    void edHostChange();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void fitSize();
    bool offlinePictureOk();
    bool autostartApplied();
    void testFinished(quint64 ticket, const FtpUpload::Result& result);
    void endTest();
    void refreshFtpStatus();

    Publisher& m_pub;
    quint64 m_testTicket = 0;
    bool m_shown = false;
    bool m_checking = false;

    QGroupBox* GroupBox5;
    QLabel* Label9;
    QComboBox* CBLangue;
    QCheckBox* cbLimit;
    QSpinBox* seLimit;
    QCheckBox* cbFlood;
    QCheckBox* cbAutoHide;
    QCheckBox* cbStart;
    QGroupBox* GroupBox4;
    QCheckBox* cbUseMaj;
    QRadioButton* rbDay;
    QRadioButton* rbWeek;
    QRadioButton* rbMounth;
    QGroupBox* GroupBox1;
    QLabel* Label2;
    QSpinBox* seFreq;
    QLabel* Label1;
    QSlider* tbJpeg;
    QLabel* lblTaux;
    QCheckBox* cbFin;
    FilenameEdit* jvFin;
    QGroupBox* GroupBox2;
    QCheckBox* cbFTP;
    QLabel* lblFTP;
    QPushButton* btnTestFTP;
    QLabel* Label3;
    QLineEdit* edHost;
    QLabel* Label4;
    QSpinBox* sePort;
    QLabel* Label5;
    QLineEdit* edUser;
    QLabel* Label6;
    QLineEdit* edPass;
    QLabel* Label7;
    QLineEdit* edPath;
    QCheckBox* cbPassive;
    QGroupBox* GroupBox3;
    QCheckBox* cbWeb;
    QLabel* Label8;
    QSpinBox* sePortWeb;
    QLabel* Label10;
    QSpinBox* seStreamFps;
    QLabel* lblHTTP;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
};
