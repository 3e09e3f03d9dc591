/*
 * Builds the preferences dialog: five tabbed pages in which most controls are tied to a Settings
 * field by a Binding. A binding's show copies the stored value into the control, and its read
 * copies the control's value back. FormShow fills the controls once, at the first show, and then
 * runs the handlers that enable and disable the dependent controls. form() starts from a fresh
 * fill of the host's settings and lets every binding read over it; OK's checks, the test upload
 * and execute's result all use it. Each test upload is tracked by a ticket so that only the latest
 * result is shown, and execute keeps at most one dialog open at a time.
 */
#include "prefs/gui/TfrmOptions.h"

#include "platform/gui/ScriptedDialog.h"

#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "intl/gui/TranslateForm.h"
#include "model/SettingsTable.h"
#include "platform/Autostart.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/MessageBoxes.h"
#include "prefs/Preferences.h"
#include "prefs/PreferencesHost.h"
#include "prefs/gui/FilenameEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimeZone>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The script for the next execute() only: execute takes it with exchange, so each script runs
// once.
std::function<void(TfrmOptions&)> s_nextAnswer;

// These margins and spacings, in pixels, are shared by the pages' layouts and, through
// createControls, by every group box.
constexpr int kMargin = 6;
constexpr int kGroupTop = 2; // below the group's title
constexpr int kSpacing = 4;

// Every control gets an object name, so it can be looked up by name with findChild.
template <typename T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The same, for widgets whose constructor takes the text before the parent.
template <typename T> T* named(QWidget* parent, const char* name, const QString& text)
{
    auto* widget = new T(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The status labels are written in the highlight colour.
void highlightText(QLabel* label)
{
    // The label gets its own copy of the palette, so only this label's text colour changes to the
    // highlight colour.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    label->setPalette(palette);
}
} // namespace

TfrmOptions::TfrmOptions(PreferencesHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Préférences"));
    // Only a title, a system menu and a close button are shown; MSWindowsFixedSizeDialogHint asks
    // Windows for a frame that cannot be resized, to match the fixed size that fitSize sets.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Every control and binding has to exist before the connections below reference the members
    // and before FormCreate translates them.
    createControls();

    connect(tbJpeg, &QSlider::valueChanged, this, &TfrmOptions::tbJpegChange);
    // While the slider is dragged, its value is shown right away in a tooltip at the cursor, as
    // well as in lblTaux.
    connect(tbJpeg, &QSlider::sliderMoved, this,
            [this] { QToolTip::showText(QCursor::pos(), tbJpegToolTip(), tbJpeg); });
    connect(cbFin, &QCheckBox::toggled, this, &TfrmOptions::cbFinClick);
    connect(cbLimit, &QCheckBox::toggled, this, &TfrmOptions::cbLimitClick);
    connect(cbUseMaj, &QCheckBox::toggled, this, &TfrmOptions::cbUseMajClick);
    connect(jvFin, &FilenameEdit::exited, this, &TfrmOptions::jvFinExit);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(btnAnnuler, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTestFTP, &QPushButton::clicked, this, &TfrmOptions::btnTestFTPClick);
    // Both the host and the user feed the completeness check that decides whether the test button
    // is enabled.
    connect(edHost, &QLineEdit::textChanged, this, &TfrmOptions::edHostChange);
    connect(edUser, &QLineEdit::textChanged, this, &TfrmOptions::edHostChange);
    // A change of protocol can move the port to the new protocol's default and swaps the
    // protocol-specific fields.
    connect(CBProtocol, &QComboBox::currentIndexChanged, this, &TfrmOptions::CBProtocolChange);
    for (QLineEdit* edit : {edEndpoint, edBucket})
        connect(edit, &QLineEdit::textChanged, this, &TfrmOptions::edHostChange);
    for (QRadioButton* rb : {rbHttpsOff, rbHttpsBoth, rbHttpsOnly})
        connect(rb, &QRadioButton::toggled, this, &TfrmOptions::rbHttpsClick);
    for (QRadioButton* rb : {rbAlways, rbDaylight, rbBetween})
        connect(rb, &QRadioButton::toggled, this, &TfrmOptions::rbScheduleClick);
    connect(cbTimelapse, &QCheckBox::toggled, this, &TfrmOptions::cbTimelapseClick);
    // Each change of latitude or longitude recomputes today's sunrise and sunset text.
    for (QDoubleSpinBox* box : {seLatitude, seLongitude})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TfrmOptions::sunTimesChange);
    connect(jvArchiveFolder, &FilenameEdit::textChanged, this, &TfrmOptions::archiveFolderChange);
    connect(btnAddUser, &QPushButton::clicked, this, &TfrmOptions::btnAddUserClick);
    connect(btnSetPassword, &QPushButton::clicked, this, &TfrmOptions::btnSetPasswordClick);
    connect(btnRemoveUser, &QPushButton::clicked, this, &TfrmOptions::btnRemoveUserClick);
    // A change of selection only updates the buttons; showUsers rebuilds the list only when the
    // names differ from what is shown.
    connect(lbUsers, &QListWidget::currentRowChanged, this, &TfrmOptions::showUsers);
    // The listeners are tied to this dialog as receiver; testFinished ignores any result whose
    // ticket is not the one this dialog is waiting for.
    m_host.onTestFinished(
        this, [this](quint64 ticket, const FtpUpload::Result& result) { testFinished(ticket, result); });
    // A status update from the core is shown only while the dialog is visible; refreshFtpStatus
    // checks that itself.
    m_host.onStatusChanged(this, [this] { refreshFtpStatus(); });

    // Translation and sizing run last, once every control and connection is in place.
    FormCreate();
}

TfrmOptions::~TfrmOptions()
{
    // If a test is still running when the dialog goes, the wait cursor it set is restored here.
    endTest();
}

void TfrmOptions::createControls()
{
    m_pages = named<QTabWidget>(this, "PageControl1");
    QWidget* pages[5];
    const char* pageNames[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"};
    const QString pageTitles[] = {QStringLiteral("Général"), QStringLiteral("Web"), QStringLiteral("Envoi"),
                                  QStringLiteral("Timelapse"), QStringLiteral("Horaire")};
    // The pages are created without a parent; addTab gives them to the tab widget, which then owns
    // them.
    for (int i = 0; i < 5; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QString::fromLatin1(pageNames[i]));
        m_pages->addTab(pages[i], pageTitles[i]);
    }
    createGeneralPage(pages[0]);
    createWebPage(pages[1]);
    createUploadPage(pages[2]);
    createTimelapsePage(pages[3]);
    createSchedulePage(pages[4]);

    // btnOK is the default button, so Enter in any field acts like clicking OK, with its checks.
    btnOK = named<QPushButton>(this, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnAnnuler = named<QPushButton>(this, "btnAnnuler", QStringLiteral("Annuler"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnuler);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    // Compact groups, so that the dialog keeps its size as far as the fonts allow.
    for (QGroupBox* group : findChildren<QGroupBox*>()) {
        group->layout()->setContentsMargins(kMargin, kGroupTop, kMargin, kMargin);
        group->layout()->setSpacing(kSpacing);
    }

    // The tab order reads each page as the eye does: the first page's left column, then its
    // right one; the other pages from the top down.
    QWidget* order[] = {seFreq,
                        tbJpeg,
                        cbFin,
                        jvFin,
                        jvArchiveFolder,
                        seArchiveDays,
                        cbFTP,
                        edHost,
                        CBProtocol,
                        sePort,
                        edUser,
                        edPass,
                        edPath,
                        cbPassive,
                        btnTestFTP,
                        edArchive,
                        cbSafeReplace,
                        edCert,
                        cbWeb,
                        sePortWeb,
                        m_streamFpsBox,
                        lblViewLink,
                        lblVideoLink,
                        CBLangue,
                        cbLimit,
                        seLimit,
                        cbFlood,
                        cbAutoHide,
                        cbStart,
                        cbUseMaj,
                        rbDay,
                        rbWeek,
                        rbMonth,
                        rbHttpsOff,
                        rbHttpsBoth,
                        rbHttpsOnly,
                        jvCertificate,
                        jvKey,
                        lbUsers,
                        edWebUser,
                        edWebPassword,
                        btnAddUser,
                        btnSetPassword,
                        btnRemoveUser,
                        cbMetrics,
                        m_serverGroup->findChild<QSpinBox*>(), // its one number: the connection limit
                        edTimelapsePath,
                        edEndpoint,
                        edRegion,
                        edBucket,
                        cbPathStyle,
                        seCacheSeconds,
                        cbPublicRead,
                        cbTimelapse,
                        teTimelapseAt,
                        cbTimelapseUpload,
                        seTimelapseKeep,
                        seTimelapseFps,
                        seTimelapseQuality,
                        seTimelapseWidth,
                        jvTimelapseFolder,
                        rbAlways,
                        rbDaylight,
                        rbBetween,
                        teFrom,
                        teTo,
                        seLatitude,
                        seLongitude,
                        seTwilight,
                        btnOK,
                        btnAnnuler};
    // Each neighbour pair is chained, so N widgets take N-1 calls, running from seFreq down to
    // btnAnnuler.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmOptions::createGeneralPage(QWidget* page)
{
    // General
    m_generalGroup = named<QGroupBox>(page, "GroupBox5", QStringLiteral(" Général "));
    m_langueLabel = named<QLabel>(m_generalGroup, "Label9", QStringLiteral("Langue :"));
    CBLangue = named<QComboBox>(m_generalGroup, "CBLangue");
    CBLangue->addItems(
        {QStringLiteral("Automatique"), QStringLiteral("Français"), QStringLiteral("English")});
    // Langue is not bound as a plain value: OptionsForm maps between the stored language and the
    // combo's three entries in both directions.
    m_bindings.push_back(
        {[this](const Settings& s) { CBLangue->setCurrentIndex(OptionsForm::langueIndex(s.Langue)); },
         [this](Settings& s) { s.Langue = OptionsForm::langue(CBLangue->currentIndex()); }});
    m_langueLabel->setBuddy(CBLangue);
    cbLimit =
        checkBox(m_generalGroup, "cbLimit", QStringLiteral("Limiter la taille de l'historique (en lignes) :"),
                 &Settings::UseLimit);
    // These starting states are overwritten by the bindings when FormShow fills the dialog; they
    // only show before that.
    cbLimit->setChecked(true);
    seLimit = spinBox(m_generalGroup, "seLimit", &Settings::LimitSize, true);
    seLimit->setValue(500);
    cbFlood = checkBox(m_generalGroup, "cbFlood",
                       QStringLiteral("Ne pas historiser les rafraîchissements IP du serveur Web"),
                       &Settings::AntiFlood);
    cbAutoHide =
        checkBox(m_generalGroup, "cbAutoHide", QStringLiteral("Démarrer minimisé"), &Settings::AutoHide);
    // cbStart has no binding: FormShow reads it from the session's autostart entry, and
    // autostartApplied writes it there.
    cbStart = named<QCheckBox>(m_generalGroup, "cbStart", QStringLiteral("Démarrer avec la session"));
    {
        auto* grid = new QGridLayout(m_generalGroup);
        grid->addWidget(m_langueLabel, 0, 0);
        grid->addWidget(CBLangue, 0, 1, Qt::AlignLeft);
        grid->addWidget(cbLimit, 1, 0, 1, 2);
        grid->addWidget(seLimit, 1, 2);
        grid->addWidget(cbFlood, 2, 0, 1, 3);
        auto* start = new QHBoxLayout;
        start->addWidget(cbAutoHide);
        start->addWidget(cbStart);
        start->addStretch();
        grid->addLayout(start, 3, 0, 1, 3);
        grid->setColumnStretch(1, 1);
    }

    // Updates
    m_updateGroup = named<QGroupBox>(page, "GroupBox4", QStringLiteral(" Mises à jour "));
    cbUseMaj =
        named<QCheckBox>(m_updateGroup, "cbUseMaj", QStringLiteral("Activer la recherche automatique"));
    rbDay = named<QRadioButton>(m_updateGroup, "rbDay", QStringLiteral("Tous les jours"));
    rbWeek = named<QRadioButton>(m_updateGroup, "rbWeek", QStringLiteral("Toutes les semaines"));
    rbMonth = named<QRadioButton>(m_updateGroup, "rbMounth", QStringLiteral("Tous les mois"));
    rbDay->setChecked(true);
    // Off shows monthly, ready to be switched on.
    m_bindings.push_back({[this](const Settings& s) {
                              // Example: AutoCheck 2 checks cbUseMaj and rbWeek. 0, or any value
                              // outside 1 to 3, unchecks the box and checks rbMonth.
                              cbUseMaj->setChecked(s.AutoCheck >= 1 && s.AutoCheck <= 3);
                              rbDay->setChecked(s.AutoCheck == 1);
                              rbWeek->setChecked(s.AutoCheck == 2);
                              rbMonth->setChecked(s.AutoCheck == 3 || !cbUseMaj->isChecked());
                          },
                          [this](Settings& s) {
                              // OptionsForm combines the box and the three radio buttons back into
                              // the one stored number.
                              s.AutoCheck = OptionsForm::autoCheck(cbUseMaj->isChecked(), rbDay->isChecked(),
                                                                   rbWeek->isChecked(), rbMonth->isChecked());
                          }});
    {
        auto* box = new QVBoxLayout(m_updateGroup);
        box->addWidget(cbUseMaj);
        auto* radios = new QHBoxLayout;
        radios->addWidget(rbDay);
        radios->addWidget(rbWeek);
        radios->addWidget(rbMonth);
        radios->addStretch();
        box->addLayout(radios);
    }

    // Picture
    m_pictureGroup = named<QGroupBox>(page, "GroupBox1", QStringLiteral(" Image "));
    m_freqLabel =
        named<QLabel>(m_pictureGroup, "Label2", QStringLiteral("Délai de rafraîchissement (en secondes) :"));
    seFreq = spinBox(m_pictureGroup, "seFreq", &Settings::Freq, true);
    seFreq->setValue(1);
    m_freqLabel->setBuddy(seFreq);
    m_jpegLabel = named<QLabel>(m_pictureGroup, "Label1", QStringLiteral("Qualité JPEG :"));
    tbJpeg = named<QSlider>(m_pictureGroup, "tbJpeg");
    tbJpeg->setOrientation(Qt::Horizontal);
    // The slider's range comes from the settings table's row for Jpeg, so the control and the
    // stored value share the same limits.
    const SettingRow& jpeg = OptionsForm::rowOf(&Settings::Jpeg);
    tbJpeg->setRange(jpeg.range->min, jpeg.range->max);
    m_bindings.push_back({[this](const Settings& s) { tbJpeg->setValue(s.Jpeg); },
                          [this](Settings& s) { s.Jpeg = tbJpeg->value(); }});
    tbJpeg->setTickPosition(QSlider::TicksBelow);
    tbJpeg->setTickInterval(10);
    tbJpeg->setPageStep(10);
    m_jpegLabel->setBuddy(tbJpeg);
    lblTaux = named<QLabel>(m_pictureGroup, "lblTaux");
    // There is room for three digits plus a small margin, so the slider does not shift as the
    // value goes from 9 to 100.
    lblTaux->setMinimumWidth(lblTaux->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    cbFin =
        checkBox(m_pictureGroup, "cbFin",
                 QStringLiteral("Image à servir lorsque la Webcam n'est pas active :"), &Settings::UseEnd);
    jvFin = fileEdit(m_pictureGroup, "jvFin", &Settings::EndImage, false);
    // The edit starts disabled; from FormShow on, cbFinClick makes it follow cbFin.
    jvFin->setEnabled(false);
    jvFin->setDefaultExt(QStringLiteral("jpg"));
    // A chosen picture is stored relative to the program folder when it lies inside it.
    jvFin->setAfterDialog([this](const QString& chosen) { return jvFinAfterDialog(chosen); });
    m_archiveFolderLabel = named<QLabel>(m_pictureGroup, "Label13", QStringLiteral("Archive locale :"));
    jvArchiveFolder = fileEdit(m_pictureGroup, "jvArchiveFolder", &Settings::ArchiveFolder, true);
    m_archiveFolderLabel->setBuddy(jvArchiveFolder);
    m_archiveDaysLabel = named<QLabel>(m_pictureGroup, "Label14", QStringLiteral("Garder (jours) :"));
    seArchiveDays = spinBox(m_pictureGroup, "seArchiveDays", &Settings::ArchiveDays, false);
    seArchiveDays->setValue(7);
    m_archiveDaysLabel->setBuddy(seArchiveDays);
    {
        auto* grid = new QGridLayout(m_pictureGroup);
        grid->addWidget(m_freqLabel, 0, 0, 1, 2);
        grid->addWidget(seFreq, 0, 2);
        grid->addWidget(m_jpegLabel, 1, 0);
        grid->addWidget(tbJpeg, 1, 1);
        grid->addWidget(lblTaux, 1, 2);
        grid->addWidget(cbFin, 2, 0, 1, 3);
        grid->addWidget(jvFin, 3, 0, 1, 3);
        // A folder's path is long: it has the row, the days to keep the next one.
        grid->addWidget(m_archiveFolderLabel, 4, 0);
        grid->addWidget(jvArchiveFolder, 4, 1, 1, 2);
        auto* days = new QHBoxLayout;
        days->addWidget(m_archiveDaysLabel);
        days->addWidget(seArchiveDays);
        days->addStretch();
        grid->addLayout(days, 5, 1, 1, 2);
        grid->setColumnStretch(1, 1);
    }

    // FTP
    m_ftpGroup = named<QGroupBox>(page, "GroupBox2", QStringLiteral(" Envoi FTP "));
    cbFTP = checkBox(m_ftpGroup, "cbFTP", QStringLiteral("Activer"), &Settings::FtpActif);
    // lblFTP holds the core's upload status, filled in by FormShow and refreshFtpStatus.
    lblFTP = named<QLabel>(m_ftpGroup, "lblFTP");
    lblFTP->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    highlightText(lblFTP);
    btnTestFTP = named<QPushButton>(m_ftpGroup, "btnTestFTP", QStringLiteral("Tester"));
    m_hostLabel = named<QLabel>(m_ftpGroup, "Label3", QStringLiteral("Serveur :"));
    edHost = lineEdit(m_ftpGroup, "edHost", &Settings::FtpHost);
    m_portLabel = named<QLabel>(m_ftpGroup, "Label4", QStringLiteral("Port :"));
    // A port is a number, not an amount: no thousands separator.
    sePort = spinBox(m_ftpGroup, "sePort", &Settings::FtpPort, false);
    sePort->setValue(21);
    m_userLabel = named<QLabel>(m_ftpGroup, "Label5", QStringLiteral("Utilisateur :"));
    edUser = lineEdit(m_ftpGroup, "edUser", &Settings::FtpUser);
    m_passLabel = named<QLabel>(m_ftpGroup, "Label6", QStringLiteral("Mot passe :"));
    edPass = lineEdit(m_ftpGroup, "edPass", &Settings::FtpPass);
    edPass->setEchoMode(QLineEdit::Password);
    m_pathLabel = named<QLabel>(m_ftpGroup, "Label7", QStringLiteral("Fichier :"));
    edPath = lineEdit(m_ftpGroup, "edPath", &Settings::FtpPath);
    cbPassive = checkBox(m_ftpGroup, "cbPassive", QStringLiteral("Passif"), &Settings::FtpPassive);
    m_protocolLabel = named<QLabel>(m_ftpGroup, "Label10", QStringLiteral("Protocole :"));
    // The protocols' own names, the same in every language.
    CBProtocol = choiceList(m_ftpGroup, "CBProtocol", &Settings::FtpProtocol);
    m_protocolLabel->setBuddy(CBProtocol);
    cbSafeReplace =
        checkBox(m_ftpGroup, "cbSafeReplace", QStringLiteral("Remplacement sûr"), &Settings::FtpSafeReplace);
    cbSafeReplace->setChecked(true);
    m_archiveLabel = named<QLabel>(m_ftpGroup, "Label12", QStringLiteral("Archive :"));
    edArchive = lineEdit(m_ftpGroup, "edArchive", &Settings::FtpArchivePath);
    edArchive->setPlaceholderText(QStringLiteral("archive/{yyyy}/{MM}/{dd}/{HH}{mm}{ss}.jpg"));
    m_archiveLabel->setBuddy(edArchive);
    m_certLabel = named<QLabel>(m_ftpGroup, "Label11", QStringLiteral("Certificat :"));
    // The trailing true trims blanks from the certificate text when it is read back.
    edCert = lineEdit(m_ftpGroup, "edCert", &Settings::FtpTrustedCert, true);
    m_certLabel->setBuddy(edCert);
    m_hostLabel->setBuddy(edHost);
    m_portLabel->setBuddy(sePort);
    m_userLabel->setBuddy(edUser);
    m_passLabel->setBuddy(edPass);
    m_pathLabel->setBuddy(edPath);
    {
        auto* grid = new QGridLayout(m_ftpGroup);
        grid->addWidget(cbFTP, 0, 0, 1, 2);
        grid->addWidget(lblFTP, 0, 2, 1, 2);
        // A host name is long: it has the group's whole width.
        grid->addWidget(m_hostLabel, 1, 0);
        grid->addWidget(edHost, 1, 1, 1, 3);
        grid->addWidget(m_protocolLabel, 2, 0);
        grid->addWidget(CBProtocol, 2, 1, Qt::AlignLeft);
        grid->addWidget(m_portLabel, 2, 2);
        grid->addWidget(sePort, 2, 3);
        grid->addWidget(m_userLabel, 3, 0);
        grid->addWidget(edUser, 3, 1);
        grid->addWidget(m_passLabel, 3, 2);
        grid->addWidget(edPass, 3, 3);
        grid->addWidget(m_pathLabel, 4, 0);
        grid->addWidget(edPath, 4, 1);
        grid->addWidget(cbPassive, 4, 2);
        grid->addWidget(btnTestFTP, 4, 3);
        grid->addWidget(m_archiveLabel, 5, 0);
        grid->addWidget(edArchive, 5, 1);
        grid->addWidget(cbSafeReplace, 5, 2, 1, 2);
        grid->addWidget(m_certLabel, 6, 0);
        grid->addWidget(edCert, 6, 1, 1, 3);
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(3, 2);
    }

    // Web
    m_webGroup = named<QGroupBox>(page, "GroupBox3", QStringLiteral(" Serveur Web "));
    cbWeb = checkBox(m_webGroup, "cbWeb", QStringLiteral("Activer"), &Settings::WebActif);
    m_webPortLabel = named<QLabel>(m_webGroup, "Label8", QStringLiteral("Port :"));
    sePortWeb = spinBox(m_webGroup, "sePortWeb", &Settings::WebPort, false);
    sePortWeb->setValue(8080);
    m_webPortLabel->setBuddy(sePortWeb);
    m_streamFpsLabel = named<QLabel>(m_webGroup, "Label15", QStringLiteral("Images/s du flux :"));
    m_streamFpsBox = spinBox(m_webGroup, "seStreamFps", &Settings::StreamFps, false);
    m_streamFpsLabel->setBuddy(m_streamFpsBox);
    m_browserLabel = named<QLabel>(m_webGroup, "Label16", QStringLiteral("Ouvrir :"));
    lblViewLink = named<QLabel>(m_webGroup, "lblViewLink");
    lblVideoLink = named<QLabel>(m_webGroup, "lblVideoLink");
    // Each link's href is the bare path; linkActivated passes that path to openInBrowser, which
    // adds the scheme, host and port.
    for (QLabel* link : {lblViewLink, lblVideoLink}) {
        link->setTextFormat(Qt::RichText);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        link->setFocusPolicy(Qt::StrongFocus);
        connect(link, &QLabel::linkActivated, this, [this](const QString& path) { openInBrowser(path); });
    }
    // This placeholder stays until the core reports a web status: FormShow replaces it only when
    // webStatus is not empty.
    lblHTTP = named<QLabel>(
        m_webGroup, "lblHTTP",
        QStringLiteral("Dernier accès Web à (pas d'accès) de (IP inconnue)\r\n(Client inconnu)"));
    lblHTTP->setWordWrap(true);
    highlightText(lblHTTP);
    {
        auto* grid = new QGridLayout(m_webGroup);
        grid->addWidget(cbWeb, 0, 0);
        grid->addWidget(m_webPortLabel, 0, 2);
        grid->addWidget(sePortWeb, 0, 3);
        grid->addWidget(m_streamFpsLabel, 0, 4);
        grid->addWidget(m_streamFpsBox, 0, 5);
        auto* links = new QHBoxLayout;
        links->addWidget(m_browserLabel);
        links->addWidget(lblViewLink);
        links->addWidget(lblVideoLink);
        links->addStretch();
        grid->addLayout(links, 1, 0, 1, 6);
        grid->addWidget(lblHTTP, 2, 0, 1, 6);
        grid->setColumnStretch(1, 1);
    }

    // Two columns: what is published at the left, the program's own settings at the right.
    auto* left = new QVBoxLayout;
    left->setSpacing(kMargin);
    left->addWidget(m_pictureGroup);
    left->addWidget(m_ftpGroup);
    left->addWidget(m_webGroup);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(kMargin);
    right->addWidget(m_generalGroup);
    right->addWidget(m_updateGroup);
    right->addStretch();
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
}

void TfrmOptions::createWebPage(QWidget* page)
{
    m_httpsGroup = named<QGroupBox>(page, "GroupBox6", QStringLiteral(" HTTPS "));
    rbHttpsOff = named<QRadioButton>(m_httpsGroup, "rbHttpsOff", QStringLiteral("HTTP seul"));
    rbHttpsBoth = named<QRadioButton>(m_httpsGroup, "rbHttpsBoth", QStringLiteral("HTTP et HTTPS"));
    rbHttpsOnly = named<QRadioButton>(m_httpsGroup, "rbHttpsOnly", QStringLiteral("HTTPS seul"));
    // Https stores the index of the checked button: 0 HTTP only, 1 both, 2 HTTPS only.
    radioChoice(&Settings::Https, {rbHttpsOff, rbHttpsBoth, rbHttpsOnly});
    m_certificateLabel = named<QLabel>(m_httpsGroup, "Label17", QStringLiteral("Certificat (PEM) :"));
    jvCertificate = fileEdit(m_httpsGroup, "jvCertificate", &Settings::Certificate, false);
    m_certificateLabel->setBuddy(jvCertificate);
    m_keyLabel = named<QLabel>(m_httpsGroup, "Label18", QStringLiteral("Clé privée (PEM) :"));
    jvKey = fileEdit(m_httpsGroup, "jvKey", &Settings::Key, false);
    m_keyLabel->setBuddy(jvKey);
    m_madeCertificateNote =
        named<QLabel>(m_httpsGroup, "Label19",
                      QStringLiteral("Vides : le programme fait son propre certificat, valable deux ans."));
    m_madeCertificateNote->setWordWrap(true);
    m_fingerprintLabel = named<QLabel>(m_httpsGroup, "Label20", QStringLiteral("Empreinte SHA-256 :"));
    lblFingerprint = named<QLabel>(m_httpsGroup, "lblFingerprint");
    lblFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A monospaced font that can be selected, so the fingerprint can be compared column by column
    // and copied.
    lblFingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    {
        auto* grid = new QGridLayout(m_httpsGroup);
        auto* radios = new QHBoxLayout;
        radios->addWidget(rbHttpsOff);
        radios->addWidget(rbHttpsBoth);
        radios->addWidget(rbHttpsOnly);
        radios->addStretch();
        grid->addLayout(radios, 0, 0, 1, 2);
        grid->addWidget(m_certificateLabel, 1, 0);
        grid->addWidget(jvCertificate, 1, 1);
        grid->addWidget(m_keyLabel, 2, 0);
        grid->addWidget(jvKey, 2, 1);
        grid->addWidget(m_madeCertificateNote, 3, 1);
        grid->addWidget(m_fingerprintLabel, 4, 0, Qt::AlignTop);
        grid->addWidget(lblFingerprint, 4, 1);
        grid->setColumnStretch(1, 1);
    }

    m_usersGroup = named<QGroupBox>(page, "GroupBox7", QStringLiteral(" Utilisateurs "));
    lbUsers = named<QListWidget>(m_usersGroup, "lbUsers");
    lbUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_userNameLabel = named<QLabel>(m_usersGroup, "Label21", QStringLiteral("Nom :"));
    edWebUser = named<QLineEdit>(m_usersGroup, "edWebUser");
    m_userNameLabel->setBuddy(edWebUser);
    m_userPasswordLabel = named<QLabel>(m_usersGroup, "Label22", QStringLiteral("Mot de passe :"));
    edWebPassword = named<QLineEdit>(m_usersGroup, "edWebPassword");
    edWebPassword->setEchoMode(QLineEdit::Password);
    m_userPasswordLabel->setBuddy(edWebPassword);
    btnAddUser = named<QPushButton>(m_usersGroup, "btnAddUser", QStringLiteral("Ajouter"));
    btnSetPassword =
        named<QPushButton>(m_usersGroup, "btnSetPassword", QStringLiteral("Changer le mot de passe"));
    btnRemoveUser = named<QPushButton>(m_usersGroup, "btnRemoveUser", QStringLiteral("Retirer"));
    lblNoUser =
        named<QLabel>(m_usersGroup, "lblNoUser",
                      QStringLiteral("Sans utilisateur, toute personne qui trouve le port voit la caméra."));
    lblNoUser->setWordWrap(true);
    highlightText(lblNoUser);
    // show rebuilds m_users from the stored text, so edits not yet confirmed are thrown away; read
    // writes back text(), which is the stored string unchanged while no user was edited.
    m_bindings.push_back({[this](const Settings& s) {
                              m_users = WebUsers(s.WebUsers);
                              showUsers();
                          },
                          [this](Settings& s) { s.WebUsers = m_users.text(); }});
    {
        auto* grid = new QGridLayout(m_usersGroup);
        // The list, then what is typed for it, then what is done with it.
        lbUsers->setMaximumHeight(lbUsers->fontMetrics().height() * 5);
        grid->addWidget(lbUsers, 0, 0, 1, 4);
        grid->addWidget(m_userNameLabel, 1, 0);
        grid->addWidget(edWebUser, 1, 1);
        grid->addWidget(m_userPasswordLabel, 1, 2);
        grid->addWidget(edWebPassword, 1, 3);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(btnAddUser);
        buttons->addWidget(btnSetPassword);
        buttons->addWidget(btnRemoveUser);
        buttons->addStretch();
        grid->addLayout(buttons, 2, 0, 1, 4);
        grid->addWidget(lblNoUser, 3, 0, 1, 4);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
    }

    m_serverGroup = named<QGroupBox>(page, "GroupBox8", QStringLiteral(" Serveur "));
    cbMetrics = checkBox(m_serverGroup, "cbMetrics", QStringLiteral("Compteurs pour Prometheus (/metrics)"),
                         &Settings::WebMetrics);
    auto* maxConnectionsLabel =
        named<QLabel>(m_serverGroup, "Label23", QStringLiteral("Connexions ouvertes au plus :"));
    // The connection limit is kept only in a local variable; createControls finds it again with
    // findChild on m_serverGroup, which works because it is the group's only QSpinBox.
    auto* maxConnections = spinBox(m_serverGroup, "seMaxConnections", &Settings::MaxConnections, false);
    maxConnectionsLabel->setBuddy(maxConnections);
    {
        auto* row = new QHBoxLayout(m_serverGroup);
        row->addWidget(cbMetrics);
        row->addStretch();
        row->addWidget(maxConnectionsLabel);
        row->addWidget(maxConnections);
    }

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(m_httpsGroup);
    layout->addWidget(m_usersGroup);
    layout->addWidget(m_serverGroup);
    layout->addStretch();
}

void TfrmOptions::createUploadPage(QWidget* page)
{
    // Only the chosen protocol's part shows; the stack keeps the page's size whichever it is.
    m_protocolStack = new QStackedWidget(page);
    lblNoProtocolFields = named<QLabel>(
        m_protocolStack, "lblNoProtocolFields",
        QStringLiteral("FTP, FTPS et SFTP n'ont pas d'autre réglage que ceux de la page Général."));
    // A word-wrapped note aligned at the top, so it occupies the stack's page like the groups do.
    lblNoProtocolFields->setWordWrap(true);
    lblNoProtocolFields->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_s3Group = named<QGroupBox>(m_protocolStack, "GroupBox9", QStringLiteral(" S3 "));
    auto* endpointLabel = named<QLabel>(m_s3Group, "Label24", QStringLiteral("Adresse du service :"));
    edEndpoint = lineEdit(m_s3Group, "edEndpoint", &Settings::FtpEndpoint, true);
    edEndpoint->setPlaceholderText(QStringLiteral("https://s3.example.net"));
    endpointLabel->setBuddy(edEndpoint);
    auto* regionLabel = named<QLabel>(m_s3Group, "Label25", QStringLiteral("Région :"));
    edRegion = lineEdit(m_s3Group, "edRegion", &Settings::FtpRegion, true);
    regionLabel->setBuddy(edRegion);
    auto* bucketLabel = named<QLabel>(m_s3Group, "Label26", QStringLiteral("Bucket :"));
    edBucket = lineEdit(m_s3Group, "edBucket", &Settings::FtpBucket, true);
    bucketLabel->setBuddy(edBucket);
    cbPathStyle =
        checkBox(m_s3Group, "cbPathStyle", QStringLiteral("Bucket dans le chemin (ADRESSE/BUCKET/CLÉ)"),
                 &Settings::FtpPathStyle);
    auto* cacheLabel =
        named<QLabel>(m_s3Group, "Label27", QStringLiteral("Cache des navigateurs (secondes) :"));
    seCacheSeconds = spinBox(m_s3Group, "seCacheSeconds", &Settings::FtpCacheSeconds, false);
    cacheLabel->setBuddy(seCacheSeconds);
    cbPublicRead = checkBox(m_s3Group, "cbPublicRead", QStringLiteral("Lisible par tous (public-read)"),
                            &Settings::FtpPublicRead);
    auto* s3Note = named<QLabel>(
        m_s3Group, "Label28",
        QStringLiteral(
            "L'utilisateur est la clé d'accès, le mot de passe son secret, le fichier la clé de l'objet."));
    s3Note->setWordWrap(true);
    {
        auto* grid = new QGridLayout(m_s3Group);
        grid->addWidget(endpointLabel, 0, 0);
        grid->addWidget(edEndpoint, 0, 1, 1, 3);
        grid->addWidget(regionLabel, 1, 0);
        grid->addWidget(edRegion, 1, 1);
        grid->addWidget(bucketLabel, 1, 2);
        grid->addWidget(edBucket, 1, 3);
        grid->addWidget(cbPathStyle, 2, 0, 1, 4);
        grid->addWidget(cacheLabel, 3, 0);
        grid->addWidget(seCacheSeconds, 3, 1, Qt::AlignLeft);
        grid->addWidget(cbPublicRead, 4, 0, 1, 4);
        grid->addWidget(s3Note, 5, 0, 1, 4);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
    }

    m_davGroup = named<QGroupBox>(m_protocolStack, "GroupBox10", QStringLiteral(" WebDAV "));
    auto* davNote = named<QLabel>(
        m_davGroup, "Label29",
        QStringLiteral("Le serveur (page Général) est l'adresse du dossier, https://... ou http://..., "
                       "port compris. Le remplacement sûr envoie NOM.part puis le renomme."));
    davNote->setWordWrap(true);
    {
        auto* box = new QVBoxLayout(m_davGroup);
        box->addWidget(davNote);
        box->addStretch();
    }
    // The order of the stack does not matter: protocolFieldsChange picks a page with
    // setCurrentWidget, not by index.
    m_protocolStack->addWidget(lblNoProtocolFields);
    m_protocolStack->addWidget(m_s3Group);
    m_protocolStack->addWidget(m_davGroup);

    m_videoPathGroup = named<QGroupBox>(page, "GroupBox11", QStringLiteral(" Vidéo timelapse "));
    auto* videoPathLabel = named<QLabel>(m_videoPathGroup, "Label30", QStringLiteral("Nom distant :"));
    edTimelapsePath = lineEdit(m_videoPathGroup, "edTimelapsePath", &Settings::FtpTimelapsePath);
    videoPathLabel->setBuddy(edTimelapsePath);
    auto* videoPathNote = named<QLabel>(
        m_videoPathGroup, "Label31", QStringLiteral("{yyyy}, {MM} et {dd} : l'année, le mois et le jour."));
    {
        auto* grid = new QGridLayout(m_videoPathGroup);
        grid->addWidget(videoPathLabel, 0, 0);
        grid->addWidget(edTimelapsePath, 0, 1);
        grid->addWidget(videoPathNote, 1, 1);
        grid->setColumnStretch(1, 1);
    }

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    // The part that changes with the protocol comes last, so that the page does not jump.
    layout->addWidget(m_videoPathGroup);
    layout->addWidget(m_protocolStack);
    layout->addStretch();
}

void TfrmOptions::createTimelapsePage(QWidget* page)
{
    auto* dailyGroup = named<QGroupBox>(page, "GroupBox12", QStringLiteral(" Chaque jour "));
    cbTimelapse = checkBox(dailyGroup, "cbTimelapse", QStringLiteral("Faire la vidéo de la veille à :"),
                           &Settings::TimelapseActif);
    teTimelapseAt = timeEdit(dailyGroup, "teTimelapseAt", &Settings::TimelapseAt);
    cbTimelapseUpload =
        checkBox(dailyGroup, "cbTimelapseUpload", QStringLiteral("L'envoyer (nom distant : page Envoi)"),
                 &Settings::TimelapseUpload);
    m_keepLabel = named<QLabel>(dailyGroup, "Label32", QStringLiteral("Garder les vidéos (jours) :"));
    seTimelapseKeep = spinBox(dailyGroup, "seTimelapseKeep", &Settings::TimelapseKeep, false);
    m_keepLabel->setBuddy(seTimelapseKeep);
    {
        auto* grid = new QGridLayout(dailyGroup);
        grid->addWidget(cbTimelapse, 0, 0);
        grid->addWidget(teTimelapseAt, 0, 1, Qt::AlignLeft);
        grid->addWidget(cbTimelapseUpload, 1, 0, 1, 2);
        grid->addWidget(m_keepLabel, 2, 0);
        grid->addWidget(seTimelapseKeep, 2, 1, Qt::AlignLeft);
        grid->setColumnStretch(1, 1);
    }

    auto* videoGroup = named<QGroupBox>(page, "GroupBox13", QStringLiteral(" Vidéo "));
    auto* fpsLabel = named<QLabel>(videoGroup, "Label33", QStringLiteral("Images par seconde :"));
    seTimelapseFps = spinBox(videoGroup, "seTimelapseFps", &Settings::TimelapseFps, false);
    fpsLabel->setBuddy(seTimelapseFps);
    auto* qualityLabel = named<QLabel>(videoGroup, "Label34",
                                       QStringLiteral("Qualité (0 : la meilleure, 51 : la plus faible) :"));
    seTimelapseQuality = spinBox(videoGroup, "seTimelapseQuality", &Settings::TimelapseQuality, false);
    qualityLabel->setBuddy(seTimelapseQuality);
    auto* widthLabel = named<QLabel>(videoGroup, "Label35", QStringLiteral("Largeur (pixels) :"));
    seTimelapseWidth = spinBox(videoGroup, "seTimelapseWidth", &Settings::TimelapseWidth, false);
    widthLabel->setBuddy(seTimelapseWidth);
    auto* folderLabel = named<QLabel>(videoGroup, "Label36", QStringLiteral("Dossier :"));
    jvTimelapseFolder = fileEdit(videoGroup, "jvTimelapseFolder", &Settings::TimelapseFolder, true);
    // The placeholder shows only while the folder text is empty.
    jvTimelapseFolder->lineEdit()->setPlaceholderText(QStringLiteral("Timelapse/"));
    folderLabel->setBuddy(jvTimelapseFolder);
    lblNoArchive = named<QLabel>(
        videoGroup, "lblNoArchive",
        QStringLiteral(
            "Les vidéos sont faites des images de l'archive locale (page Général) : choisissez-la."));
    lblNoArchive->setWordWrap(true);
    highlightText(lblNoArchive);
    {
        auto* grid = new QGridLayout(videoGroup);
        grid->addWidget(fpsLabel, 0, 0);
        grid->addWidget(seTimelapseFps, 0, 1, Qt::AlignLeft);
        grid->addWidget(qualityLabel, 1, 0);
        grid->addWidget(seTimelapseQuality, 1, 1, Qt::AlignLeft);
        grid->addWidget(widthLabel, 2, 0);
        grid->addWidget(seTimelapseWidth, 2, 1, Qt::AlignLeft);
        grid->addWidget(folderLabel, 3, 0);
        grid->addWidget(jvTimelapseFolder, 3, 1);
        grid->addWidget(lblNoArchive, 4, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(dailyGroup);
    layout->addWidget(videoGroup);
    layout->addStretch();
}

void TfrmOptions::createSchedulePage(QWidget* page)
{
    auto* whenGroup = named<QGroupBox>(page, "GroupBox14", QStringLiteral(" Capture "));
    rbAlways = named<QRadioButton>(whenGroup, "rbAlways", QStringLiteral("Toujours"));
    rbDaylight = named<QRadioButton>(whenGroup, "rbDaylight", QStringLiteral("De jour seulement"));
    rbBetween = named<QRadioButton>(whenGroup, "rbBetween", QStringLiteral("De :"));
    // Schedule stores the index of the checked button: 0 always, 1 by daylight, 2 between the two
    // times.
    radioChoice(&Settings::Schedule, {rbAlways, rbDaylight, rbBetween});
    teFrom = timeEdit(whenGroup, "teFrom", &Settings::ScheduleFrom);
    m_toLabel = named<QLabel>(whenGroup, "Label37", QStringLiteral("à :"));
    teTo = timeEdit(whenGroup, "teTo", &Settings::ScheduleTo);
    m_toLabel->setBuddy(teTo);
    auto* whenNote = named<QLabel>(
        whenGroup, "Label38",
        QStringLiteral("Hors de ces heures, l'image hors ligne est publiée, comme sans capture en direct."));
    whenNote->setWordWrap(true);
    {
        auto* grid = new QGridLayout(whenGroup);
        grid->addWidget(rbAlways, 0, 0, 1, 4);
        grid->addWidget(rbDaylight, 1, 0, 1, 4);
        grid->addWidget(rbBetween, 2, 0);
        grid->addWidget(teFrom, 2, 1);
        grid->addWidget(m_toLabel, 2, 2);
        grid->addWidget(teTo, 2, 3, Qt::AlignLeft);
        grid->addWidget(whenNote, 3, 0, 1, 4);
        grid->setColumnStretch(3, 1);
    }

    m_placeGroup = named<QGroupBox>(page, "GroupBox15", QStringLiteral(" Jour ici "));
    auto* latitudeLabel =
        named<QLabel>(m_placeGroup, "Label39", QStringLiteral("Latitude (degrés, nord positif) :"));
    seLatitude = decimalBox(m_placeGroup, "seLatitude", &Settings::Latitude);
    latitudeLabel->setBuddy(seLatitude);
    auto* longitudeLabel =
        named<QLabel>(m_placeGroup, "Label40", QStringLiteral("Longitude (degrés, est positif) :"));
    seLongitude = decimalBox(m_placeGroup, "seLongitude", &Settings::Longitude);
    longitudeLabel->setBuddy(seLongitude);
    auto* twilightLabel = named<QLabel>(
        m_placeGroup, "Label41", QStringLiteral("Marge avant le lever et après le coucher (minutes) :"));
    seTwilight = spinBox(m_placeGroup, "seTwilight", &Settings::Twilight, false);
    twilightLabel->setBuddy(seTwilight);
    lblSunTimes = named<QLabel>(m_placeGroup, "lblSunTimes");
    highlightText(lblSunTimes);
    {
        auto* grid = new QGridLayout(m_placeGroup);
        grid->addWidget(latitudeLabel, 0, 0);
        grid->addWidget(seLatitude, 0, 1, Qt::AlignLeft);
        grid->addWidget(longitudeLabel, 1, 0);
        grid->addWidget(seLongitude, 1, 1, Qt::AlignLeft);
        grid->addWidget(twilightLabel, 2, 0);
        grid->addWidget(seTwilight, 2, 1, Qt::AlignLeft);
        grid->addWidget(lblSunTimes, 3, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(whenGroup);
    layout->addWidget(m_placeGroup);
    layout->addStretch();
}

QSpinBox* TfrmOptions::spinBox(QWidget* parent, const char* name, int Settings::*field, bool grouping)
{
    auto* box = named<QSpinBox>(parent, name);
    // Both the range and the binding come from the field's row in the settings table, so a box can
    // never offer a value the table refuses.
    const SettingRow& row = OptionsForm::rowOf(field);
    box->setRange(row.range->min, row.range->max);
    // grouping turns on thousands separators; it is false for numbers such as ports that are not
    // amounts.
    box->setGroupSeparatorShown(grouping);
    // The lambdas capture the raw box pointer; the box is a child of the dialog and lives as long
    // as m_bindings does.
    m_bindings.push_back({[box, field](const Settings& s) { box->setValue(s.*field); },
                          [box, field](Settings& s) { s.*field = box->value(); }});
    return box;
}

void TfrmOptions::radioChoice(int Settings::*field, const std::vector<QRadioButton*>& buttons)
{
    m_bindings.push_back({[buttons, field](const Settings& s) {
                              // A stored index outside the buttons' range leaves all of them
                              // unchecked.
                              for (std::size_t i = 0; i < buttons.size(); ++i)
                                  buttons[i]->setChecked(int(i) == s.*field);
                          },
                          [buttons, field](Settings& s) {
                              // If no button is checked, the field keeps the value it had. In
                              // form() that is the stored value, so an out-of-range choice
                              // survives an OK that left the buttons alone.
                              for (std::size_t i = 0; i < buttons.size(); ++i) {
                                  if (buttons[i]->isChecked())
                                      s.*field = int(i);
                              }
                          }});
}

QTimeEdit* TfrmOptions::timeEdit(QWidget* parent, const char* name, QString Settings::*field)
{
    auto* edit = named<QTimeEdit>(parent, name);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    const SettingRow& row = OptionsForm::rowOf(field);
    // The fallback is the table's default time, or midnight if that default cannot be read;
    // std::get requires the default to be held as a const char*.
    const QTime fallback =
        SettingRow::clockTime(QString::fromUtf8(std::get<const char*>(row.def))).value_or(QTime(0, 0));
    m_bindings.push_back({[edit, field, fallback](const Settings& s) {
                              // A stored time that clockTime cannot read is shown as the fallback.
                              edit->setTime(SettingRow::clockTime(s.*field).value_or(fallback));
                          },
                          [edit, field](Settings& s) {
                              // The field is written only when the shown time differs, so a stored
                              // text that reads as the same time keeps its spelling. A stored text
                              // that cannot be read compares unequal and is replaced by the time
                              // shown.
                              if (SettingRow::clockTime(s.*field) != edit->time())
                                  s.*field = edit->time().toString(QStringLiteral("HH:mm"));
                          }});
    return edit;
}

QDoubleSpinBox* TfrmOptions::decimalBox(QWidget* parent, const char* name, QString Settings::*field)
{
    auto* box = named<QDoubleSpinBox>(parent, name);
    const SettingRow& row = OptionsForm::rowOf(field);
    box->setRange(row.range->min, row.range->max);
    box->setDecimals(4); // about ten metres
    box->setGroupSeparatorShown(false);
    m_bindings.push_back(
        {[box, field](const Settings& s) { box->setValue(SettingRow::decimal(s.*field).value_or(0)); },
         [box, field](Settings& s) {
             // If the stored text is not a number, nothing is compared and the box's value is
             // always written.
             const std::optional<double> stored = SettingRow::decimal(s.*field);
             // What the box shows of the stored number is no change.
             if (stored && box->valueFromText(box->textFromValue(*stored)) == box->value())
                 return;
             // The digits are fixed, then trailing zeros are trimmed. Examples: 45.5 gives
             // "45.5000", then "45.5"; 10.0 gives "10.0000", then "10.", then "10".
             QString text = QString::number(box->value(), 'f', box->decimals());
             // The loop runs only while a '.' remains, so the zeros of an integer part such as the
             // "10" above are kept.
             while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
                 text.chop(1);
             // A tiny negative value rounds to "-0.0000" and trims to "-0", which is stored as
             // "0".
             s.*field = text == QLatin1String("-0") ? QStringLiteral("0") : text;
         }});
    return box;
}

FilenameEdit* TfrmOptions::fileEdit(QWidget* parent, const char* name, QString Settings::*field, bool folder)
{
    auto* edit = named<FilenameEdit>(parent, name);
    edit->setFolderMode(folder);
    // The browse dialog opens in the program folder.
    edit->setInitialDir(ProgramFolder::path());
    if (folder) {
        // Chosen folders are stored relative to the program folder when they lie inside it. File
        // edits are not shortened here; jvFin sets its own step.
        edit->setAfterDialog([](const QString& chosen) {
            return Preferences::shortenChosenFolder(chosen, ProgramFolder::path());
        });
    }
    m_bindings.push_back(
        {[edit, field](const Settings& s) { edit->setText(s.*field); },
         [edit, field, folder](Settings& s) { s.*field = folder ? edit->text().trimmed() : edit->text(); }});
    return edit;
}

QCheckBox* TfrmOptions::checkBox(QWidget* parent, const char* name, const QString& text,
                                 bool Settings::*field)
{
    auto* box = named<QCheckBox>(parent, name, text);
    m_bindings.push_back({[box, field](const Settings& s) { box->setChecked(s.*field); },
                          [box, field](Settings& s) { s.*field = box->isChecked(); }});
    return box;
}

QLineEdit* TfrmOptions::lineEdit(QWidget* parent, const char* name, QString Settings::*field, bool trimmed)
{
    auto* edit = named<QLineEdit>(parent, name);
    m_bindings.push_back({[edit, field](const Settings& s) { edit->setText(s.*field); },
                          [edit, field, trimmed](Settings& s) {
                              s.*field = trimmed ? edit->text().trimmed() : edit->text();
                          }});
    return edit;
}

QComboBox* TfrmOptions::choiceList(QWidget* parent, const char* name, QString Settings::*field)
{
    auto* list = named<QComboBox>(parent, name);
    const SettingRow& row = OptionsForm::rowOf(field);
    // The entries are the row's choices, so the combo index and the choice index mean the same
    // thing.
    list->addItems(row.choices);
    m_bindings.push_back(
        {[list, field, &row](const Settings& s) { list->setCurrentIndex(row.choiceIndex(s.*field)); },
         [list, field, &row](Settings& s) { s.*field = row.choices.value(list->currentIndex()); }});
    return list;
}

void TfrmOptions::FormCreate()
{
    jvFin->setInitialDir(ProgramFolder::path());
    // The special-value texts below use Msg after the form is translated, so they are in the
    // loaded language.
    TranslateForm(this);
    // A zero that means "no limit" or "the default" says so in the box itself.
    seArchiveDays->setSpecialValueText(Msg(QStringLiteral("KeepAll")));
    seTimelapseKeep->setSpecialValueText(Msg(QStringLiteral("KeepAll")));
    seTimelapseWidth->setSpecialValueText(Msg(QStringLiteral("WidthOwn")));
    seCacheSeconds->setSpecialValueText(Msg(QStringLiteral("CacheFreq")));
    // The size is fixed only after translation, because translated texts can need more room.
    fitSize();
}

void TfrmOptions::fitSize()
{
    // The design's client area, larger where a translated text needs more room.
    layout()->activate();
    // Each direction grows to the layout's hint when it needs more than kClientWidth by
    // kClientHeight, and never shrinks below that.
    setFixedSize(layout()->totalSizeHint().expandedTo(QSize(kClientWidth, kClientHeight)));
}

void TfrmOptions::showEvent(QShowEvent* event)
{
    // The dialog is filled only at its first show, so showing it again, for example after a
    // restore, keeps what the user has typed.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmOptions::FormShow()
{
    const Settings& s = m_host.settings();
    // The controls show the values as OptionsForm fills them in, not the raw settings.
    const OptionsForm f = OptionsForm::fill(s);
    // The list's choice is the protocol before any change: showing it brings no other port.
    m_protocol = OptionsForm::rowOf(&Settings::FtpProtocol).choiceIndex(f.values.FtpProtocol);
    for (const Binding& binding : m_bindings)
        binding.show(f.values);
    // Showing the values does not run every handler, so each dependent state is brought into line
    // here by calling its handler once.
    tbJpegChange();
    cbFinClick();
    // Read from the session itself, since the box has no binding.
    cbStart->setChecked(Autostart::isEnabled());
    cbUseMajClick();
    m_updateGroup->setToolTip(Preferences::lastCheckHint(s.LastCheck));
    lblFTP->setText(m_host.ftpStatus());
    if (!m_host.webStatus().isEmpty())
        lblHTTP->setText(m_host.webStatus());
    cbLimitClick();
    edHostChange();
    protocolFieldsChange();
    rbHttpsClick();
    cbTimelapseClick();
    rbScheduleClick();
    sunTimesChange();
    archiveFolderChange();
    QString fingerprint = m_host.httpsFingerprint();
    // Two lines of sixteen bytes, as long as a line of the page allows.
    if (fingerprint.count(u':') == 31)
        fingerprint[fingerprint.indexOf(u':', 3 * 16 - 1)] = u'\n';
    lblFingerprint->setText(fingerprint.isEmpty() ? Msg(QStringLiteral("HttpsNoFingerprint")) : fingerprint);
    // The links use the settings in force, not the ones typed, and stay disabled while the web
    // server is off.
    const Settings& inForce = m_host.settings();
    for (auto [link, path] : {std::pair{lblViewLink, QStringLiteral("/view")},
                              std::pair{lblVideoLink, QStringLiteral("/timelapse.mp4")}}) {
        const QString url = Preferences::browserUrl(inForce, path);
        // The link text and the href are both the path; the tooltip shows the full URL.
        link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(path));
        link->setToolTip(url);
        link->setEnabled(inForce.WebActif);
    }
}

OptionsForm TfrmOptions::form() const
{
    // The keys the dialog does not show stay as it was filled with them.
    OptionsForm f = OptionsForm::fill(m_host.settings());
    // Each binding writes only its own field, so any key without a binding keeps the value from
    // the fresh fill.
    for (const Binding& binding : m_bindings)
        binding.read(f.values);
    return f;
}

// --- Handlers ----------------------------------------------------------------------------------

void TfrmOptions::tbJpegChange()
{
    // lblTaux and the tooltip both show the plain number.
    lblTaux->setText(QString::number(tbJpeg->value()));
    tbJpeg->setToolTip(tbJpegToolTip());
}

QString TfrmOptions::tbJpegToolTip() const
{
    return QString::number(tbJpeg->value());
}

void TfrmOptions::cbFinClick()
{
    jvFin->setEnabled(cbFin->isChecked());
}

void TfrmOptions::cbLimitClick()
{
    seLimit->setEnabled(cbLimit->isChecked());
}

void TfrmOptions::cbUseMajClick()
{
    for (QRadioButton* rb : {rbDay, rbWeek, rbMonth})
        rb->setEnabled(cbUseMaj->isChecked());
}

QString TfrmOptions::jvFinAfterDialog(const QString& chosen) const
{
    return Preferences::shortenChosenFile(chosen, ProgramFolder::path());
}

bool TfrmOptions::offlinePictureOk()
{
    // Without the offline picture turned on, no file is needed.
    if (!cbFin->isChecked())
        return true;
    const QString name = jvFin->text();
    // The name is looked up both as given and in the program folder.
    if (Preferences::offlinePictureFound(name, ProgramFolder::path()))
        return true;
    if (m_checking)
        return false; // the box of this check is up already
    // m_checking guards against running twice: the warning's modal loop can move the focus and
    // fire jvFinExit, which calls back in here.
    m_checking = true;
    // An empty or blank name gets its own message; otherwise the name is quoted exactly as typed.
    MessageBoxes::warning(this,
                          name.trimmed().isEmpty() ? Msg(QStringLiteral("NoOfflinePicture"))
                                                   : MsgFmt(QStringLiteral("FileNoExist"), {name}),
                          Msg(QStringLiteral("Warning")));
    m_checking = false;
    return false;
}

bool TfrmOptions::autostartApplied()
{
    // The session's autostart entry is the box's state: written or removed right away, since it
    // is no setting of the Publisher's.
    if (cbStart->isChecked() == Autostart::isEnabled())
        return true;
    // If writing autostart fails, the user sees why and the dialog stays open.
    try {
        Autostart::setEnabled(cbStart->isChecked());
        return true;
    } catch (const PixError& e) {
        MessageBoxes::warning(this, ErrorText(e), Msg(QStringLiteral("Warning")));
        return false;
    }
}

void TfrmOptions::btnOKClick()
{
    // The picture check runs first, so a refusal there happens before autostart, which is written
    // at once, is touched.
    if (!offlinePictureOk() || !autostartApplied())
        return;
    // This only warns; the dialog is still accepted afterwards.
    warnIncompleteUpload();
    accept();
}

void TfrmOptions::warnIncompleteUpload()
{
    // Told, not refused: the server may be filled in later.
    const Settings& before = m_host.settings();
    // The comparison is between the settings in force and what OK would commit, so uploads that
    // were already incomplete are not reported again.
    if (Preferences::uploadLeftIncomplete(before, Preferences::edited(before, form())))
        MessageBoxes::warning(this, Msg(QStringLiteral("FTPIncomplete")), Msg(QStringLiteral("Warning")));
}

void TfrmOptions::jvFinExit()
{
    // A focus change while the dialog is hidden, for example during closing, is not checked.
    if (isVisible())
        offlinePictureOk();
}

// The test button is enabled only for complete settings while no test is running; the completeness
// rule itself is in FtpSettings.
void TfrmOptions::edHostChange()
{
    // Host and user; for S3 the endpoint, the bucket and the access key.
    btnTestFTP->setEnabled(FtpSettings::from(form().values).isComplete() && !testRunning());
}

void TfrmOptions::btnTestFTPClick()
{
    // A second click while a test is running is ignored.
    if (testRunning())
        return;
    // The values typed here, applied or not.
    const FtpSettings settings = FtpSettings::from(form().values);
    // Incomplete settings start no test and set no cursor.
    if (!settings.isComplete())
        return;
    // The wait cursor stays until endTest, which runs on the result, on done, or in the
    // destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The ticket links the coming result to this request; testFinished compares against it.
    m_testTicket = m_host.testUpload(settings);
    // The button state is updated now that a test is pending.
    edHostChange();
}

void TfrmOptions::testFinished(quint64 ticket, const FtpUpload::Result& result)
{
    // Ticket 0 stands for none pending, and any other ticket belongs to an earlier or unrelated
    // test, so its result is ignored.
    if (ticket == 0 || ticket != m_testTicket)
        return;
    // The cursor is restored before any message box appears.
    endTest();
    edHostChange();
    // A result that arrives while the dialog is hidden ends the test without any message.
    if (!isVisible())
        return;
    switch (result.outcome) {
    case FtpUpload::Result::Outcome::Uploaded:
        // The live file went up; an archive name the server refuses is still worth a warning.
        if (!result.archiveError.isEmpty())
            MessageBoxes::warning(this, ErrorHistoryText(testContext(), result.archiveError),
                                  Msg(QStringLiteral("Warning")));
        else
            MessageBoxes::information(this, Msg(QStringLiteral("FTPOk")), Msg(QStringLiteral("Information")));
        break;
    case FtpUpload::Result::Outcome::Failed:
        // offerTrust may ask its own question and start a new test; only when it returns false is
        // the plain error shown.
        if (!offerTrust(result))
            MessageBoxes::warning(this, ErrorHistoryText(testContext(), result.error),
                                  Msg(QStringLiteral("Warning")));
        break;
    case FtpUpload::Result::Outcome::Skipped:
    // Skipped and cancelled tests show no message.
    case FtpUpload::Result::Outcome::Cancelled:
        break;
    }
}

QString TfrmOptions::testContext() const
{
    // A default FtpSettings that takes only the protocol from the list supplies the history
    // context used in the error text.
    FtpSettings typed;
    typed.protocol = FtpProtocol(CBProtocol->currentIndex());
    return typed.historyContext();
}

bool TfrmOptions::offerTrust(const FtpUpload::Result& result)
{
    const auto protocol = FtpProtocol(CBProtocol->currentIndex());
    // FTPS, and S3 or WebDAV at an https:// address.
    if (protocol != FtpProtocol::Sftp && !result.unknownCert.isEmpty()) {
        if (MessageBoxes::question(this, MsgFmt(QStringLiteral("FTPCertUnknown"), {result.unknownCert}),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   Msg(QStringLiteral("Warning"))) != QMessageBox::Yes)
            return true;
        // The accepted certificate goes into edCert, and the retest that follows reads it back
        // through form().
        edCert->setText(result.unknownCert);
        // The test runs again with the edited field.
        btnTestFTPClick();
        return true;
    }
    if (protocol == FtpProtocol::Sftp && !result.hostKeyLine.isEmpty()) {
        const QString file = FtpUpload::knownHostsPath();
        if (result.hostKeyChanged) {
            // Never replaced from here: a changed key may be someone else's machine.
            MessageBoxes::warning(
                this, MsgFmt(QStringLiteral("FTPHostKeyChanged"), {file, result.hostKeyFingerprint}),
                Msg(QStringLiteral("Warning")));
            // The changed key is reported and nothing is written.
            return true;
        }
        if (MessageBoxes::question(
                this, MsgFmt(QStringLiteral("FTPHostKeyUnknown"), {result.hostKeyFingerprint, file}),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                Msg(QStringLiteral("Warning"))) != QMessageBox::Yes)
            return true;
        try {
            // The accepted host key line is added to the known-hosts file, and then the test runs
            // again.
            FtpUpload::trustHostKey(result.hostKeyLine);
        } catch (const PixError& e) {
            MessageBoxes::warning(this, ErrorHistoryText(testContext(), e), Msg(QStringLiteral("Warning")));
            return true;
        }
        btnTestFTPClick();
        return true;
    }
    // Returning false lets testFinished show the ordinary error.
    return false;
}

void TfrmOptions::CBProtocolChange()
{
    const int protocol = CBProtocol->currentIndex();
    // Example: switching from FTP to FTPS while the port still holds FTP's default moves it to
    // FTPS's default; a port the user set to any other value stays.
    if (sePort->value() == FtpSettings::defaultPort(FtpProtocol(m_protocol)))
        sePort->setValue(FtpSettings::defaultPort(FtpProtocol(protocol)));
    // The new protocol is remembered for the next comparison.
    m_protocol = protocol;
    protocolFieldsChange();
    edHostChange();
}

void TfrmOptions::protocolFieldsChange()
{
    const auto protocol = FtpProtocol(CBProtocol->currentIndex());
    const bool s3 = protocol == FtpProtocol::S3;
    const bool dav = protocol == FtpProtocol::WebDav;
    // S3 and WebDAV carry the port in their URL; S3 has its endpoint instead of a host and
    // replaces an object whole; only FTP has a passive mode, and only TLS a certificate.
    for (QWidget* w : {static_cast<QWidget*>(m_hostLabel), static_cast<QWidget*>(edHost)})
        w->setEnabled(!s3);
    for (QWidget* w : {static_cast<QWidget*>(m_portLabel), static_cast<QWidget*>(sePort)})
        w->setEnabled(!s3 && !dav);
    cbPassive->setEnabled(protocol == FtpProtocol::Ftp || protocol == FtpProtocol::Ftps);
    cbSafeReplace->setEnabled(!s3);
    for (QWidget* w : {static_cast<QWidget*>(m_certLabel), static_cast<QWidget*>(edCert)})
        w->setEnabled(protocol == FtpProtocol::Ftps || s3 || dav);
    // S3 and WebDAV get their own group; every other protocol shows the note.
    m_protocolStack->setCurrentWidget(s3    ? static_cast<QWidget*>(m_s3Group)
                                      : dav ? static_cast<QWidget*>(m_davGroup)
                                            : static_cast<QWidget*>(lblNoProtocolFields));
}

void TfrmOptions::rbHttpsClick()
{
    // Both "HTTP and HTTPS" and "HTTPS only" enable the certificate fields.
    const bool https = !rbHttpsOff->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_certificateLabel, jvCertificate, m_keyLabel, jvKey,
                                         m_madeCertificateNote, m_fingerprintLabel, lblFingerprint})
        w->setEnabled(https);
}

void TfrmOptions::cbTimelapseClick()
{
    // Fps, quality, width and folder serve the videos made from the menu too.
    const bool daily = cbTimelapse->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{teTimelapseAt, cbTimelapseUpload, m_keepLabel, seTimelapseKeep})
        w->setEnabled(daily);
}

void TfrmOptions::rbScheduleClick()
{
    const bool between = rbBetween->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{teFrom, m_toLabel, teTo})
        w->setEnabled(between);
    // The place and the margin only matter for the daylight schedule.
    m_placeGroup->setEnabled(rbDaylight->isChecked());
}

void TfrmOptions::sunTimesChange()
{
    // The values are read through the bindings, so the text follows the boxes, not the stored
    // settings.
    const Settings typed = form().values;
    lblSunTimes->setText(Preferences::sunTimesText(typed.Latitude, typed.Longitude, QDate::currentDate(),
                                                   QTimeZone::systemTimeZone()));
}

void TfrmOptions::archiveFolderChange()
{
    // The hint is shown only while the archive folder is empty after trimming.
    lblNoArchive->setVisible(jvArchiveFolder->text().trimmed().isEmpty());
}

void TfrmOptions::showUsers()
{
    const int current = lbUsers->currentRow();
    const QStringList names = m_users.names();
    QStringList shown;
    // The names now shown are compared with the model's, so an unchanged list keeps its scroll
    // position and selection.
    for (int i = 0; i < lbUsers->count(); ++i)
        shown << lbUsers->item(i)->text();
    if (shown != names) {
        // Signals are blocked so that clearing and refilling the list does not call showUsers
        // again through currentRowChanged.
        const QSignalBlocker quiet(lbUsers);
        lbUsers->clear();
        lbUsers->addItems(names);
        // Example: with row 2 of three selected and that entry removed, min(2, 1) selects the new
        // last row; an emptied list gets -1 and no selection.
        lbUsers->setCurrentRow(std::min(current, int(names.size()) - 1));
    }
    const bool chosen = lbUsers->currentRow() >= 0;
    btnSetPassword->setEnabled(chosen);
    btnRemoveUser->setEnabled(chosen);
    lblNoUser->setVisible(m_users.isEmpty());
}

bool TfrmOptions::userProblem(WebUsers::Problem problem, const QString& name)
{
    // Problem::None shows nothing and tells the caller to go on.
    if (problem == WebUsers::Problem::None)
        return false;
    MessageBoxes::warning(this, MsgFmt(WebUsers::problemKey(problem), {name}),
                          Msg(QStringLiteral("Warning")));
    return true;
}

void TfrmOptions::btnAddUserClick()
{
    // The name is trimmed, but the password is used exactly as typed.
    const QString name = edWebUser->text().trimmed();
    QApplication::setOverrideCursor(Qt::WaitCursor); // hashing takes a moment on purpose
    const WebUsers::Problem problem = m_users.add(name, edWebPassword->text());
    // The cursor is restored before any warning box appears.
    QApplication::restoreOverrideCursor();
    if (userProblem(problem, name))
        return;
    edWebUser->clear();
    edWebPassword->clear();
    showUsers();
    // add appends at the end, so the last row is the new user.
    lbUsers->setCurrentRow(m_users.count() - 1);
}

void TfrmOptions::btnSetPasswordClick()
{
    const int row = lbUsers->currentRow();
    // With no row selected, nothing is done.
    if (row < 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const WebUsers::Problem problem = m_users.setPassword(row, edWebPassword->text());
    QApplication::restoreOverrideCursor();
    // The message names the entry as the list shows it.
    if (userProblem(problem, m_users.names().value(row)))
        return;
    edWebPassword->clear();
    showUsers();
}

void TfrmOptions::btnRemoveUserClick()
{
    // When no row is selected, currentRow is -1, which remove ignores.
    m_users.remove(lbUsers->currentRow());
    showUsers();
}

void TfrmOptions::openInBrowser(const QString& path)
{
    // The address comes from the settings in force, the same ones the links' tooltips show.
    QDesktopServices::openUrl(QUrl(Preferences::browserUrl(m_host.settings(), path)));
}

void TfrmOptions::endTest()
{
    // Ticket 0 also means "no test", so the cursor is restored at most once for each
    // setOverrideCursor in btnTestFTPClick.
    if (m_testTicket == 0)
        return;
    m_testTicket = 0;
    QApplication::restoreOverrideCursor();
}

void TfrmOptions::done(int result)
{
    // A test still running reports to nobody.
    endTest();
    QDialog::done(result);
}

void TfrmOptions::refreshFtpStatus()
{
    const QString status = m_host.ftpStatus();
    // A status that arrives while the dialog is hidden, or an empty one, leaves the label as it
    // is.
    if (!isVisible() || status.isEmpty())
        return;
    lblFTP->setText(status);
    lblFTP->show();
}

// --- Running it --------------------------------------------------------------------------------

void TfrmOptions::setNextAnswer(std::function<void(TfrmOptions&)> script)
{
    // It is consumed by the next execute, whether or not a session is interactive.
    s_nextAnswer = std::move(script);
}

std::optional<OptionsForm> TfrmOptions::execute(QWidget* parent, PreferencesHost& host)
{
    // One at a time: asked again (from the tray) while open, the open one comes to the front.
    static QPointer<TfrmOptions> s_open;
    // The static QPointer becomes null when the dialog is destroyed, so a new one can open after
    // the previous one is deleted.
    if (s_open) {
        s_open->showNormal();
        s_open->raise();
        s_open->activateWindow();
        // The second call returns no result; the form comes from the call that opened the dialog.
        return std::nullopt;
    }
    // The script is taken for this dialog alone, so the next execute runs without one.
    const std::function<void(TfrmOptions&)> script = std::exchange(s_nextAnswer, nullptr);
    // With neither a script nor an interactive session, no dialog is opened.
    if (!script && !MessageBoxes::interactive())
        return std::nullopt;
    // A guarded pointer, because the dialog can be destroyed while it runs, for example together
    // with its parent.
    QPointer<TfrmOptions> dlg = new TfrmOptions(host, parent);
    s_open = dlg;
    const int result = RunScriptedDialog(dlg, script);
    // A dialog destroyed while running gives no result.
    if (!dlg)
        return std::nullopt;
    std::optional<OptionsForm> form;
    // The form is read before the delete, while the controls still exist, and only when OK was
    // accepted.
    if (result == QDialog::Accepted)
        form = dlg->form();
    // Deleting the dialog also clears s_open through its QPointer.
    delete dlg;
    return form;
}
