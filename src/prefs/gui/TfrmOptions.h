#pragma once

#include "net/FtpUpload.h"
#include "prefs/OptionsForm.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class FilenameEdit;
class PreferencesHost;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

// The preferences dialog: every setting not edited elsewhere, filled from the host's settings
// when it shows and read back as an OptionsForm; each control is bound to its settings key, whose
// row in SettingsTable gives the control its range or its list; the apply steps are the caller's
// (Preferences::apply). Its Test button makes a one-off upload with the values typed here through
// the upload worker, so the window stays responsive; a result that arrives after the dialog closed
// is dropped.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kClientWidth = 670;
    static constexpr int kClientHeight = 368;

    explicit TfrmOptions(PreferencesHost& host, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // actOptionsExecute's dialog: made, shown modally over parent and freed; the form when it
    // closed with OK. Where nobody can answer (the offscreen platform) and no next answer is set,
    // nothing is opened. While one is open, another call brings it to the front and gives nothing.
    static std::optional<OptionsForm> execute(QWidget* parent, PreferencesHost& host);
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
    // A new protocol brings its own port while the port is the old protocol's.
    void CBProtocolChange();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A control and the settings key it shows: filled from the form, read back into it.
    struct Binding
    {
        std::function<void(const Settings&)> show;
        std::function<void(Settings&)> read;
    };

    void createControls();
    QSpinBox* spinBox(QWidget* parent, const char* name, int Settings::*field, bool grouping);
    QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool Settings::*field);
    QLineEdit* lineEdit(QWidget* parent, const char* name, QString Settings::*field, bool trimmed = false);
    QComboBox* choiceList(QWidget* parent, const char* name, QString Settings::*field);
    void fitSize();
    bool offlinePictureOk();
    bool autostartApplied();
    void testFinished(quint64 ticket, const FtpUpload::Result& result);
    void endTest();
    // A certificate or host key the test met and nobody vouches for: the user may trust it, and
    // the test runs again. True when it was offered.
    bool offerTrust(const FtpUpload::Result& result);
    // " FTP : ", " S3 : "... as the protocol chosen in the dialog says.
    QString testContext() const;
    void refreshFtpStatus();

    PreferencesHost& m_host;
    std::vector<Binding> m_bindings;
    quint64 m_testTicket = 0;
    bool m_shown = false;
    bool m_checking = false;
    int m_protocol = 0; // the list's choice before its change

    QGroupBox* m_generalGroup;
    QLabel* m_langueLabel;
    QComboBox* CBLangue;
    QCheckBox* cbLimit;
    QSpinBox* seLimit;
    QCheckBox* cbFlood;
    QCheckBox* cbAutoHide;
    QCheckBox* cbStart;
    QGroupBox* m_updateGroup;
    QCheckBox* cbUseMaj;
    QRadioButton* rbDay;
    QRadioButton* rbWeek;
    QRadioButton* rbMonth;
    QGroupBox* m_pictureGroup;
    QLabel* m_freqLabel;
    QSpinBox* seFreq;
    QLabel* m_jpegLabel;
    QSlider* tbJpeg;
    QLabel* lblTaux;
    QCheckBox* cbFin;
    FilenameEdit* jvFin;
    QLabel* m_archiveFolderLabel;
    QLineEdit* edArchiveFolder;
    QLabel* m_archiveDaysLabel;
    QSpinBox* seArchiveDays;
    QGroupBox* m_ftpGroup;
    QCheckBox* cbFTP;
    QLabel* lblFTP;
    QPushButton* btnTestFTP;
    QLabel* m_hostLabel;
    QLineEdit* edHost;
    QLabel* m_portLabel;
    QSpinBox* sePort;
    QLabel* m_userLabel;
    QLineEdit* edUser;
    QLabel* m_passLabel;
    QLineEdit* edPass;
    QLabel* m_pathLabel;
    QLineEdit* edPath;
    QCheckBox* cbPassive;
    QLabel* m_protocolLabel;
    QComboBox* CBProtocol;
    QCheckBox* cbSafeReplace;
    QLabel* m_archiveLabel;
    QLineEdit* edArchive;
    QLabel* m_certLabel;
    QLineEdit* edCert;
    QGroupBox* m_webGroup;
    QCheckBox* cbWeb;
    QLabel* m_webPortLabel;
    QSpinBox* sePortWeb;
    QLabel* m_streamFpsLabel;
    QSpinBox* m_streamFpsBox;
    QLabel* lblHTTP;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;
};
