#pragma once

#include "net/FtpUpload.h"
#include "prefs/OptionsForm.h"
#include "prefs/WebUsers.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class FilenameEdit;
class PreferencesHost;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;

// The preferences dialog: every setting not edited elsewhere, on pages (the design's groups on
// the first, then the web server, the protocols' own upload fields, the timelapse videos and the
// capture schedule), filled from the host's settings when it shows and read back as an OptionsForm; each
// control is bound to its settings key, whose row in SettingsTable gives the control its range or its list;
// the apply steps are the caller's (Preferences::apply). Its Test button makes a one-off upload with the
// values typed here through the upload worker, so the window stays responsive; a result that arrives after
// the dialog closed is dropped.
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
    // The fields the chosen protocol does not use are disabled, its own page part shown.
    void protocolFieldsChange();
    void rbHttpsClick();
    void cbTimelapseClick();
    void rbScheduleClick();
    // Today's sunrise and sunset at the place typed.
    void sunTimesChange();
    void archiveFolderChange();
    // The user list: a name and a password typed beside it; the password is hashed at once and
    // its field cleared. A refused name or password is told and changes nothing.
    void btnAddUserClick();
    void btnSetPasswordClick();
    void btnRemoveUserClick();
    // Opens the web server's path in the browser, at the port and scheme in force.
    void openInBrowser(const QString& path);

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
    void createGeneralPage(QWidget* page);
    void createWebPage(QWidget* page);
    void createUploadPage(QWidget* page);
    void createTimelapsePage(QWidget* page);
    void createSchedulePage(QWidget* page);
    QSpinBox* spinBox(QWidget* parent, const char* name, int Settings::*field, bool grouping);
    // Radio buttons for the values 0, 1, 2... of an int key.
    void radioChoice(int Settings::*field, const std::vector<QRadioButton*>& buttons);
    // An "HH:mm" key; a stored text that still says the time shown is kept as it was written.
    QTimeEdit* timeEdit(QWidget* parent, const char* name, QString Settings::*field);
    // A decimal key with a dot; kept as written while the number shown is the same.
    QDoubleSpinBox* decimalBox(QWidget* parent, const char* name, QString Settings::*field);
    FilenameEdit* fileEdit(QWidget* parent, const char* name, QString Settings::*field, bool folder);
    void showUsers();
    bool userProblem(WebUsers::Problem problem, const QString& name);
    void warnIncompleteUpload();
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
    WebUsers m_users;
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
    FilenameEdit* jvArchiveFolder;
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
    QLabel* m_browserLabel;
    QLabel* lblViewLink;
    QLabel* lblVideoLink;
    QTabWidget* m_pages;
    QPushButton* btnOK;
    QPushButton* btnAnnuler;

    // Web page
    QGroupBox* m_httpsGroup;
    QRadioButton* rbHttpsOff;
    QRadioButton* rbHttpsBoth;
    QRadioButton* rbHttpsOnly;
    QLabel* m_certificateLabel;
    FilenameEdit* jvCertificate;
    QLabel* m_keyLabel;
    FilenameEdit* jvKey;
    QLabel* m_madeCertificateNote;
    QLabel* m_fingerprintLabel;
    QLabel* lblFingerprint;
    QGroupBox* m_usersGroup;
    QListWidget* lbUsers;
    QLabel* m_userNameLabel;
    QLineEdit* edWebUser;
    QLabel* m_userPasswordLabel;
    QLineEdit* edWebPassword;
    QPushButton* btnAddUser;
    QPushButton* btnSetPassword;
    QPushButton* btnRemoveUser;
    QLabel* lblNoUser;
    QGroupBox* m_serverGroup;
    QCheckBox* cbMetrics;

    // Upload page
    QStackedWidget* m_protocolStack;
    QLabel* lblNoProtocolFields;
    QGroupBox* m_s3Group;
    QLineEdit* edEndpoint;
    QLineEdit* edRegion;
    QLineEdit* edBucket;
    QCheckBox* cbPathStyle;
    QSpinBox* seCacheSeconds;
    QCheckBox* cbPublicRead;
    QGroupBox* m_davGroup;
    QGroupBox* m_videoPathGroup;
    QLineEdit* edTimelapsePath;

    // Timelapse page
    QCheckBox* cbTimelapse;
    QTimeEdit* teTimelapseAt;
    QCheckBox* cbTimelapseUpload;
    QLabel* m_keepLabel;
    QSpinBox* seTimelapseKeep;
    QSpinBox* seTimelapseFps;
    QSpinBox* seTimelapseQuality;
    QSpinBox* seTimelapseWidth;
    FilenameEdit* jvTimelapseFolder;
    QLabel* lblNoArchive;

    // Schedule page
    QRadioButton* rbAlways;
    QRadioButton* rbDaylight;
    QRadioButton* rbBetween;
    QTimeEdit* teFrom;
    QLabel* m_toLabel;
    QTimeEdit* teTo;
    QGroupBox* m_placeGroup;
    QDoubleSpinBox* seLatitude;
    QDoubleSpinBox* seLongitude;
    QSpinBox* seTwilight;
    QLabel* lblSunTimes;
};
