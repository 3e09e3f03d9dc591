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
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
std::function<void(TfrmOptions&)> s_nextAnswer;

constexpr int kMargin = 6;
constexpr int kGroupTop = 2; // below the group's title
constexpr int kSpacing = 4;

template <typename T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

template <typename T> T* named(QWidget* parent, const char* name, const QString& text)
{
    auto* widget = new T(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The status labels are written in the highlight colour.
void highlightText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    label->setPalette(palette);
}
} // namespace

TfrmOptions::TfrmOptions(PreferencesHost& host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Préférences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    createControls();

    connect(tbJpeg, &QSlider::valueChanged, this, &TfrmOptions::tbJpegChange);
    connect(tbJpeg, &QSlider::sliderMoved, this,
            [this] { QToolTip::showText(QCursor::pos(), tbJpegToolTip(), tbJpeg); });
    connect(cbFin, &QCheckBox::toggled, this, &TfrmOptions::cbFinClick);
    connect(cbLimit, &QCheckBox::toggled, this, &TfrmOptions::cbLimitClick);
    connect(cbUseMaj, &QCheckBox::toggled, this, &TfrmOptions::cbUseMajClick);
    connect(jvFin, &FilenameEdit::exited, this, &TfrmOptions::jvFinExit);
    connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(btnAnnuler, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTestFTP, &QPushButton::clicked, this, &TfrmOptions::btnTestFTPClick);
    connect(edHost, &QLineEdit::textChanged, this, &TfrmOptions::edHostChange);
    connect(edUser, &QLineEdit::textChanged, this, &TfrmOptions::edHostChange);
    connect(CBProtocol, &QComboBox::currentIndexChanged, this, &TfrmOptions::CBProtocolChange);
    m_host.onTestFinished(
        this, [this](quint64 ticket, const FtpUpload::Result& result) { testFinished(ticket, result); });
    m_host.onStatusChanged(this, [this] { refreshFtpStatus(); });

    FormCreate();
}

TfrmOptions::~TfrmOptions()
{
    endTest();
}

void TfrmOptions::createControls()
{
    // General
    m_generalGroup = named<QGroupBox>(this, "GroupBox5", QStringLiteral(" Général "));
    m_langueLabel = named<QLabel>(m_generalGroup, "Label9", QStringLiteral("Langue :"));
    CBLangue = named<QComboBox>(m_generalGroup, "CBLangue");
    CBLangue->addItems(
        {QStringLiteral("Automatique"), QStringLiteral("Français"), QStringLiteral("English")});
    m_bindings.push_back(
        {[this](const Settings& s) { CBLangue->setCurrentIndex(OptionsForm::langueIndex(s.Langue)); },
         [this](Settings& s) { s.Langue = OptionsForm::langue(CBLangue->currentIndex()); }});
    m_langueLabel->setBuddy(CBLangue);
    cbLimit =
        checkBox(m_generalGroup, "cbLimit", QStringLiteral("Limiter la taille de l'historique (en lignes) :"),
                 &Settings::UseLimit);
    cbLimit->setChecked(true);
    seLimit = spinBox(m_generalGroup, "seLimit", &Settings::LimitSize, true);
    seLimit->setValue(500);
    cbFlood = checkBox(m_generalGroup, "cbFlood",
                       QStringLiteral("Ne pas historiser les rafraîchissements IP du serveur Web"),
                       &Settings::AntiFlood);
    cbAutoHide =
        checkBox(m_generalGroup, "cbAutoHide", QStringLiteral("Démarrer minimisé"), &Settings::AutoHide);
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
    m_updateGroup = named<QGroupBox>(this, "GroupBox4", QStringLiteral(" Mises à jour "));
    cbUseMaj =
        named<QCheckBox>(m_updateGroup, "cbUseMaj", QStringLiteral("Activer la recherche automatique"));
    rbDay = named<QRadioButton>(m_updateGroup, "rbDay", QStringLiteral("Tous les jours"));
    rbWeek = named<QRadioButton>(m_updateGroup, "rbWeek", QStringLiteral("Toutes les semaines"));
    rbMonth = named<QRadioButton>(m_updateGroup, "rbMounth", QStringLiteral("Tous les mois"));
    rbDay->setChecked(true);
    // Off shows monthly, ready to be switched on.
    m_bindings.push_back({[this](const Settings& s) {
                              cbUseMaj->setChecked(s.AutoCheck >= 1 && s.AutoCheck <= 3);
                              rbDay->setChecked(s.AutoCheck == 1);
                              rbWeek->setChecked(s.AutoCheck == 2);
                              rbMonth->setChecked(s.AutoCheck == 3 || !cbUseMaj->isChecked());
                          },
                          [this](Settings& s) {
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
    m_pictureGroup = named<QGroupBox>(this, "GroupBox1", QStringLiteral(" Image "));
    m_freqLabel =
        named<QLabel>(m_pictureGroup, "Label2", QStringLiteral("Délai de rafraîchissement (en secondes) :"));
    seFreq = spinBox(m_pictureGroup, "seFreq", &Settings::Freq, true);
    seFreq->setValue(1);
    m_freqLabel->setBuddy(seFreq);
    m_jpegLabel = named<QLabel>(m_pictureGroup, "Label1", QStringLiteral("Qualité JPEG :"));
    tbJpeg = named<QSlider>(m_pictureGroup, "tbJpeg");
    tbJpeg->setOrientation(Qt::Horizontal);
    const SettingRow& jpeg = OptionsForm::rowOf(&Settings::Jpeg);
    tbJpeg->setRange(jpeg.range->min, jpeg.range->max);
    m_bindings.push_back({[this](const Settings& s) { tbJpeg->setValue(s.Jpeg); },
                          [this](Settings& s) { s.Jpeg = tbJpeg->value(); }});
    tbJpeg->setTickPosition(QSlider::TicksBelow);
    tbJpeg->setTickInterval(10);
    tbJpeg->setPageStep(10);
    m_jpegLabel->setBuddy(tbJpeg);
    lblTaux = named<QLabel>(m_pictureGroup, "lblTaux");
    lblTaux->setMinimumWidth(lblTaux->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    cbFin =
        checkBox(m_pictureGroup, "cbFin",
                 QStringLiteral("Image à servir lorsque la Webcam n'est pas active :"), &Settings::UseEnd);
    jvFin = named<FilenameEdit>(m_pictureGroup, "jvFin");
    jvFin->setEnabled(false);
    jvFin->setDefaultExt(QStringLiteral("jpg"));
    jvFin->setAfterDialog([this](const QString& chosen) { return jvFinAfterDialog(chosen); });
    m_bindings.push_back({[this](const Settings& s) { jvFin->setText(s.EndImage); },
                          [this](Settings& s) { s.EndImage = jvFin->text(); }});
    m_archiveFolderLabel = named<QLabel>(m_pictureGroup, "Label13", QStringLiteral("Archive locale :"));
    edArchiveFolder = lineEdit(m_pictureGroup, "edArchiveFolder", &Settings::ArchiveFolder, true);
    m_archiveFolderLabel->setBuddy(edArchiveFolder);
    m_archiveDaysLabel = named<QLabel>(m_pictureGroup, "Label14", QStringLiteral("Jours :"));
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
        grid->addWidget(m_archiveFolderLabel, 4, 0);
        auto* archive = new QHBoxLayout;
        archive->addWidget(edArchiveFolder, 1);
        archive->addWidget(m_archiveDaysLabel);
        archive->addWidget(seArchiveDays);
        grid->addLayout(archive, 4, 1, 1, 2);
        grid->setColumnStretch(1, 1);
    }

    // FTP
    m_ftpGroup = named<QGroupBox>(this, "GroupBox2", QStringLiteral(" Envoi FTP "));
    cbFTP = checkBox(m_ftpGroup, "cbFTP", QStringLiteral("Activer"), &Settings::FtpActif);
    lblFTP = named<QLabel>(m_ftpGroup, "lblFTP");
    lblFTP->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    highlightText(lblFTP);
    btnTestFTP = named<QPushButton>(m_ftpGroup, "btnTestFTP", QStringLiteral("Tester"));
    m_hostLabel = named<QLabel>(m_ftpGroup, "Label3", QStringLiteral("Serveur :"));
    edHost = lineEdit(m_ftpGroup, "edHost", &Settings::FtpHost);
    m_portLabel = named<QLabel>(m_ftpGroup, "Label4", QStringLiteral("Port :"));
    sePort = spinBox(m_ftpGroup, "sePort", &Settings::FtpPort, true);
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
        grid->addWidget(m_hostLabel, 1, 0);
        auto* host = new QHBoxLayout;
        // The host shares its column with the protocol list: it takes what the column leaves
        // rather than widening the dialog.
        edHost->setMinimumWidth(edHost->fontMetrics().horizontalAdvance(QStringLiteral("ftp.example.org")));
        edHost->setSizePolicy(QSizePolicy::Ignored, edHost->sizePolicy().verticalPolicy());
        host->addWidget(edHost, 1);
        host->addWidget(m_protocolLabel);
        host->addWidget(CBProtocol);
        grid->addLayout(host, 1, 1);
        grid->addWidget(m_portLabel, 1, 2);
        grid->addWidget(sePort, 1, 3);
        grid->addWidget(m_userLabel, 2, 0);
        grid->addWidget(edUser, 2, 1);
        grid->addWidget(m_passLabel, 2, 2);
        grid->addWidget(edPass, 2, 3);
        grid->addWidget(m_pathLabel, 3, 0);
        grid->addWidget(edPath, 3, 1);
        grid->addWidget(cbPassive, 3, 2);
        grid->addWidget(btnTestFTP, 3, 3);
        grid->addWidget(m_archiveLabel, 4, 0);
        grid->addWidget(edArchive, 4, 1);
        grid->addWidget(cbSafeReplace, 4, 2, 1, 2);
        grid->addWidget(m_certLabel, 5, 0);
        grid->addWidget(edCert, 5, 1, 1, 3);
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(3, 2);
    }

    // Web
    m_webGroup = named<QGroupBox>(this, "GroupBox3", QStringLiteral(" Serveur Web "));
    cbWeb = checkBox(m_webGroup, "cbWeb", QStringLiteral("Activer"), &Settings::WebActif);
    m_webPortLabel = named<QLabel>(m_webGroup, "Label8", QStringLiteral("Port :"));
    sePortWeb = spinBox(m_webGroup, "sePortWeb", &Settings::WebPort, false);
    sePortWeb->setValue(8080);
    m_webPortLabel->setBuddy(sePortWeb);
    m_streamFpsLabel = named<QLabel>(m_webGroup, "Label15", QStringLiteral("Images/s du flux :"));
    m_streamFpsBox = spinBox(m_webGroup, "seStreamFps", &Settings::StreamFps, false);
    m_streamFpsLabel->setBuddy(m_streamFpsBox);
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
        grid->addWidget(lblHTTP, 1, 0, 1, 6);
        grid->setColumnStretch(1, 1);
    }

    btnOK = named<QPushButton>(this, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnAnnuler = named<QPushButton>(this, "btnAnnuler", QStringLiteral("Annuler"));

    // Two columns: what is published at the left, the program's own settings and the buttons
    // at the right.
    auto* left = new QVBoxLayout;
    left->setSpacing(kMargin);
    left->addWidget(m_pictureGroup);
    left->addWidget(m_ftpGroup);
    left->addWidget(m_webGroup);
    left->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnuler);
    auto* right = new QVBoxLayout;
    right->setSpacing(kMargin);
    right->addWidget(m_generalGroup);
    right->addWidget(m_updateGroup);
    right->addStretch();
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
    // Compact groups, so that the dialog keeps its fixed size as far as the fonts allow.
    for (QGroupBox* group : {m_pictureGroup, m_ftpGroup, m_webGroup, m_updateGroup, m_generalGroup}) {
        group->layout()->setContentsMargins(kMargin, kGroupTop, kMargin, kMargin);
        group->layout()->setSpacing(kSpacing);
    }

    // The tab order reads the left column, then the right one.
    QWidget* order[] = {seFreq,  tbJpeg,     cbFin,          jvFin,     edArchiveFolder, seArchiveDays,
                        cbFTP,   edHost,     CBProtocol,     sePort,    edUser,          edPass,
                        edPath,  cbPassive,  btnTestFTP,     edArchive, cbSafeReplace,   edCert,
                        cbWeb,   sePortWeb,  m_streamFpsBox, CBLangue,  cbLimit,         seLimit,
                        cbFlood, cbAutoHide, cbStart,        cbUseMaj,  rbDay,           rbWeek,
                        rbMonth, btnOK,      btnAnnuler};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QSpinBox* TfrmOptions::spinBox(QWidget* parent, const char* name, int Settings::*field, bool grouping)
{
    auto* box = named<QSpinBox>(parent, name);
    const SettingRow& row = OptionsForm::rowOf(field);
    box->setRange(row.range->min, row.range->max);
    box->setGroupSeparatorShown(grouping);
    m_bindings.push_back({[box, field](const Settings& s) { box->setValue(s.*field); },
                          [box, field](Settings& s) { s.*field = box->value(); }});
    return box;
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
    list->addItems(row.choices);
    m_bindings.push_back(
        {[list, field, &row](const Settings& s) { list->setCurrentIndex(row.choiceIndex(s.*field)); },
         [list, field, &row](Settings& s) { s.*field = row.choices.value(list->currentIndex()); }});
    return list;
}

void TfrmOptions::FormCreate()
{
    jvFin->setInitialDir(ProgramFolder::path());
    TranslateForm(this);
    fitSize();
}

void TfrmOptions::fitSize()
{
    // The design's client area, larger where a translated text needs more room.
    layout()->activate();
    setFixedSize(layout()->totalSizeHint().expandedTo(QSize(kClientWidth, kClientHeight)));
}

void TfrmOptions::showEvent(QShowEvent* event)
{
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmOptions::FormShow()
{
    const Settings& s = m_host.settings();
    const OptionsForm f = OptionsForm::fill(s);
    // The list's choice is the protocol before any change: showing it brings no other port.
    m_protocol = OptionsForm::rowOf(&Settings::FtpProtocol).choiceIndex(f.values.FtpProtocol);
    for (const Binding& binding : m_bindings)
        binding.show(f.values);
    tbJpegChange();
    cbFinClick();
    cbStart->setChecked(Autostart::isEnabled());
    cbUseMajClick();
    m_updateGroup->setToolTip(Preferences::lastCheckHint(s.LastCheck));
    lblFTP->setText(m_host.ftpStatus());
    if (!m_host.webStatus().isEmpty())
        lblHTTP->setText(m_host.webStatus());
    cbLimitClick();
    edHostChange();
}

OptionsForm TfrmOptions::form() const
{
    // The keys the dialog does not show stay as it was filled with them.
    OptionsForm f = OptionsForm::fill(m_host.settings());
    for (const Binding& binding : m_bindings)
        binding.read(f.values);
    return f;
}

// --- Handlers ----------------------------------------------------------------------------------

void TfrmOptions::tbJpegChange()
{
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
    if (!cbFin->isChecked())
        return true;
    const QString name = jvFin->text();
    if (Preferences::offlinePictureFound(name, ProgramFolder::path()))
        return true;
    if (m_checking)
        return false; // the box of this check is up already
    m_checking = true;
    MessageBoxes::warning(this, MsgFmt(QStringLiteral("FileNoExist"), {name}),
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
    if (offlinePictureOk() && autostartApplied())
        accept();
}

void TfrmOptions::jvFinExit()
{
    if (isVisible())
        offlinePictureOk();
}

void TfrmOptions::edHostChange()
{
    btnTestFTP->setEnabled(!edHost->text().isEmpty() && !edUser->text().isEmpty() && !testRunning());
}

void TfrmOptions::btnTestFTPClick()
{
    if (testRunning())
        return;
    // The values typed here, applied or not.
    const FtpSettings settings = FtpSettings::from(form().values);
    if (!settings.isComplete())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_testTicket = m_host.testUpload(settings);
    edHostChange();
}

void TfrmOptions::testFinished(quint64 ticket, const FtpUpload::Result& result)
{
    if (ticket == 0 || ticket != m_testTicket)
        return;
    endTest();
    edHostChange();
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
        if (!offerTrust(result))
            MessageBoxes::warning(this, ErrorHistoryText(testContext(), result.error),
                                  Msg(QStringLiteral("Warning")));
        break;
    case FtpUpload::Result::Outcome::Skipped:
    case FtpUpload::Result::Outcome::Cancelled:
        break;
    }
}

QString TfrmOptions::testContext() const
{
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
        edCert->setText(result.unknownCert);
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
            return true;
        }
        if (MessageBoxes::question(
                this, MsgFmt(QStringLiteral("FTPHostKeyUnknown"), {result.hostKeyFingerprint, file}),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                Msg(QStringLiteral("Warning"))) != QMessageBox::Yes)
            return true;
        try {
            FtpUpload::trustHostKey(result.hostKeyLine);
        } catch (const PixError& e) {
            MessageBoxes::warning(this, ErrorHistoryText(testContext(), e), Msg(QStringLiteral("Warning")));
            return true;
        }
        btnTestFTPClick();
        return true;
    }
    return false;
}

void TfrmOptions::CBProtocolChange()
{
    const int protocol = CBProtocol->currentIndex();
    if (sePort->value() == FtpSettings::defaultPort(FtpProtocol(m_protocol)))
        sePort->setValue(FtpSettings::defaultPort(FtpProtocol(protocol)));
    m_protocol = protocol;
}

void TfrmOptions::endTest()
{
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
    if (!isVisible() || status.isEmpty())
        return;
    lblFTP->setText(status);
    lblFTP->show();
}

// --- Running it --------------------------------------------------------------------------------

void TfrmOptions::setNextAnswer(std::function<void(TfrmOptions&)> script)
{
    s_nextAnswer = std::move(script);
}

std::optional<OptionsForm> TfrmOptions::execute(QWidget* parent, PreferencesHost& host)
{
    // One at a time: asked again (from the tray) while open, the open one comes to the front.
    static QPointer<TfrmOptions> s_open;
    if (s_open) {
        s_open->showNormal();
        s_open->raise();
        s_open->activateWindow();
        return std::nullopt;
    }
    const std::function<void(TfrmOptions&)> script = std::exchange(s_nextAnswer, nullptr);
    if (!script && !MessageBoxes::interactive())
        return std::nullopt;
    QPointer<TfrmOptions> dlg = new TfrmOptions(host, parent);
    s_open = dlg;
    const int result = RunScriptedDialog(dlg, script);
    if (!dlg)
        return std::nullopt;
    std::optional<OptionsForm> form;
    if (result == QDialog::Accepted)
        form = dlg->form();
    delete dlg;
    return form;
}
