#include "prefs/gui/TfrmOptions.h"

#include "platform/gui/ScriptedDialog.h"

#include "app/Publisher.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "intl/gui/TranslateForm.h"
#include "platform/Autostart.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/gui/MessageBoxes.h"
#include "prefs/Preferences.h"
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

const QString kFtpContext = QStringLiteral(" FTP : ");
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

QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, bool grouping)
{
    auto* box = named<QSpinBox>(parent, name);
    box->setRange(min, max);
    box->setGroupSeparatorShown(grouping);
    return box;
}

// The status labels are written in the highlight colour.
void highlightText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    label->setPalette(palette);
}
} // namespace

TfrmOptions::TfrmOptions(Publisher& publisher, QWidget* parent) : QDialog(parent), m_pub(publisher)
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
    connect(&m_pub, &Publisher::testFinished, this, &TfrmOptions::testFinished);
    connect(&m_pub, &Publisher::statusChanged, this, &TfrmOptions::refreshFtpStatus);

    FormCreate();
}

TfrmOptions::~TfrmOptions()
{
    endTest();
}

void TfrmOptions::createControls()
{
    // General
    GroupBox5 = named<QGroupBox>(this, "GroupBox5", QStringLiteral(" Général "));
    Label9 = named<QLabel>(GroupBox5, "Label9", QStringLiteral("Langue :"));
    CBLangue = named<QComboBox>(GroupBox5, "CBLangue");
    CBLangue->addItems(
        {QStringLiteral("Automatique"), QStringLiteral("Français"), QStringLiteral("English")});
    Label9->setBuddy(CBLangue);
    cbLimit = named<QCheckBox>(GroupBox5, "cbLimit",
                               QStringLiteral("Limiter la taille de l'historique (en lignes) :"));
    cbLimit->setChecked(true);
    seLimit = spinBox(GroupBox5, "seLimit", OptionsForm::kLimitMin, OptionsForm::kLimitMax, true);
    seLimit->setValue(500);
    cbFlood = named<QCheckBox>(GroupBox5, "cbFlood",
                               QStringLiteral("Ne pas historiser les rafraîchissements IP du serveur Web"));
    cbAutoHide = named<QCheckBox>(GroupBox5, "cbAutoHide", QStringLiteral("Démarrer minimisé"));
    cbStart = named<QCheckBox>(GroupBox5, "cbStart", QStringLiteral("Démarrer avec la session"));
    {
        auto* grid = new QGridLayout(GroupBox5);
        grid->addWidget(Label9, 0, 0);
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
    GroupBox4 = named<QGroupBox>(this, "GroupBox4", QStringLiteral(" Mises à jour "));
    cbUseMaj = named<QCheckBox>(GroupBox4, "cbUseMaj", QStringLiteral("Activer la recherche automatique"));
    rbDay = named<QRadioButton>(GroupBox4, "rbDay", QStringLiteral("Tous les jours"));
    rbWeek = named<QRadioButton>(GroupBox4, "rbWeek", QStringLiteral("Toutes les semaines"));
    rbMounth = named<QRadioButton>(GroupBox4, "rbMounth", QStringLiteral("Tous les mois"));
    rbDay->setChecked(true);
    {
        auto* box = new QVBoxLayout(GroupBox4);
        box->addWidget(cbUseMaj);
        auto* radios = new QHBoxLayout;
        radios->addWidget(rbDay);
        radios->addWidget(rbWeek);
        radios->addWidget(rbMounth);
        radios->addStretch();
        box->addLayout(radios);
    }

    // Picture
    GroupBox1 = named<QGroupBox>(this, "GroupBox1", QStringLiteral(" Image "));
    Label2 = named<QLabel>(GroupBox1, "Label2", QStringLiteral("Délai de rafraîchissement (en secondes) :"));
    seFreq = spinBox(GroupBox1, "seFreq", OptionsForm::kFreqMin, OptionsForm::kFreqMax, true);
    seFreq->setValue(1);
    Label2->setBuddy(seFreq);
    Label1 = named<QLabel>(GroupBox1, "Label1", QStringLiteral("Qualité JPEG :"));
    tbJpeg = named<QSlider>(GroupBox1, "tbJpeg");
    tbJpeg->setOrientation(Qt::Horizontal);
    tbJpeg->setRange(OptionsForm::kJpegMin, OptionsForm::kJpegMax);
    tbJpeg->setTickPosition(QSlider::TicksBelow);
    tbJpeg->setTickInterval(10);
    tbJpeg->setPageStep(10);
    Label1->setBuddy(tbJpeg);
    lblTaux = named<QLabel>(GroupBox1, "lblTaux");
    lblTaux->setMinimumWidth(lblTaux->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    cbFin = named<QCheckBox>(GroupBox1, "cbFin",
                             QStringLiteral("Image à servir lorsque la Webcam n'est pas active :"));
    jvFin = named<FilenameEdit>(GroupBox1, "jvFin");
    jvFin->setEnabled(false);
    jvFin->setDefaultExt(QStringLiteral("jpg"));
    jvFin->setAfterDialog([this](const QString& chosen) { return jvFinAfterDialog(chosen); });
    Label13 = named<QLabel>(GroupBox1, "Label13", QStringLiteral("Archive locale :"));
    edArchiveFolder = named<QLineEdit>(GroupBox1, "edArchiveFolder");
    Label13->setBuddy(edArchiveFolder);
    Label14 = named<QLabel>(GroupBox1, "Label14", QStringLiteral("Jours :"));
    seArchiveDays = spinBox(GroupBox1, "seArchiveDays", OptionsForm::kDaysMin, OptionsForm::kDaysMax, false);
    seArchiveDays->setValue(7);
    Label14->setBuddy(seArchiveDays);
    {
        auto* grid = new QGridLayout(GroupBox1);
        grid->addWidget(Label2, 0, 0, 1, 2);
        grid->addWidget(seFreq, 0, 2);
        grid->addWidget(Label1, 1, 0);
        grid->addWidget(tbJpeg, 1, 1);
        grid->addWidget(lblTaux, 1, 2);
        grid->addWidget(cbFin, 2, 0, 1, 3);
        grid->addWidget(jvFin, 3, 0, 1, 3);
        grid->addWidget(Label13, 4, 0);
        auto* archive = new QHBoxLayout;
        archive->addWidget(edArchiveFolder, 1);
        archive->addWidget(Label14);
        archive->addWidget(seArchiveDays);
        grid->addLayout(archive, 4, 1, 1, 2);
        grid->setColumnStretch(1, 1);
    }

    // FTP
    GroupBox2 = named<QGroupBox>(this, "GroupBox2", QStringLiteral(" Envoi FTP "));
    cbFTP = named<QCheckBox>(GroupBox2, "cbFTP", QStringLiteral("Activer"));
    lblFTP = named<QLabel>(GroupBox2, "lblFTP");
    lblFTP->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    highlightText(lblFTP);
    btnTestFTP = named<QPushButton>(GroupBox2, "btnTestFTP", QStringLiteral("Tester"));
    Label3 = named<QLabel>(GroupBox2, "Label3", QStringLiteral("Serveur :"));
    edHost = named<QLineEdit>(GroupBox2, "edHost");
    Label4 = named<QLabel>(GroupBox2, "Label4", QStringLiteral("Port :"));
    sePort = spinBox(GroupBox2, "sePort", OptionsForm::kPortMin, OptionsForm::kPortMax, true);
    sePort->setValue(21);
    Label5 = named<QLabel>(GroupBox2, "Label5", QStringLiteral("Utilisateur :"));
    edUser = named<QLineEdit>(GroupBox2, "edUser");
    Label6 = named<QLabel>(GroupBox2, "Label6", QStringLiteral("Mot passe :"));
    edPass = named<QLineEdit>(GroupBox2, "edPass");
    edPass->setEchoMode(QLineEdit::Password);
    Label7 = named<QLabel>(GroupBox2, "Label7", QStringLiteral("Fichier :"));
    edPath = named<QLineEdit>(GroupBox2, "edPath");
    cbPassive = named<QCheckBox>(GroupBox2, "cbPassive", QStringLiteral("Passif"));
    Label10 = named<QLabel>(GroupBox2, "Label10", QStringLiteral("Protocole :"));
    CBProtocol = named<QComboBox>(GroupBox2, "CBProtocol");
    // The protocols' own names, the same in every language.
    CBProtocol->addItems({QStringLiteral("FTP"), QStringLiteral("FTPS"), QStringLiteral("SFTP")});
    Label10->setBuddy(CBProtocol);
    cbSafeReplace = named<QCheckBox>(GroupBox2, "cbSafeReplace", QStringLiteral("Remplacement sûr"));
    cbSafeReplace->setChecked(true);
    Label12 = named<QLabel>(GroupBox2, "Label12", QStringLiteral("Archive :"));
    edArchive = named<QLineEdit>(GroupBox2, "edArchive");
    edArchive->setPlaceholderText(QStringLiteral("archive/%d/%t.jpg"));
    Label12->setBuddy(edArchive);
    Label11 = named<QLabel>(GroupBox2, "Label11", QStringLiteral("Certificat :"));
    edCert = named<QLineEdit>(GroupBox2, "edCert");
    Label11->setBuddy(edCert);
    Label3->setBuddy(edHost);
    Label4->setBuddy(sePort);
    Label5->setBuddy(edUser);
    Label6->setBuddy(edPass);
    Label7->setBuddy(edPath);
    {
        auto* grid = new QGridLayout(GroupBox2);
        grid->addWidget(cbFTP, 0, 0, 1, 2);
        grid->addWidget(lblFTP, 0, 2, 1, 2);
        grid->addWidget(Label3, 1, 0);
        auto* host = new QHBoxLayout;
        // The host shares its column with the protocol list: it takes what the column leaves
        // rather than widening the dialog.
        edHost->setMinimumWidth(edHost->fontMetrics().horizontalAdvance(QStringLiteral("ftp.example.org")));
        edHost->setSizePolicy(QSizePolicy::Ignored, edHost->sizePolicy().verticalPolicy());
        host->addWidget(edHost, 1);
        host->addWidget(Label10);
        host->addWidget(CBProtocol);
        grid->addLayout(host, 1, 1);
        grid->addWidget(Label4, 1, 2);
        grid->addWidget(sePort, 1, 3);
        grid->addWidget(Label5, 2, 0);
        grid->addWidget(edUser, 2, 1);
        grid->addWidget(Label6, 2, 2);
        grid->addWidget(edPass, 2, 3);
        grid->addWidget(Label7, 3, 0);
        grid->addWidget(edPath, 3, 1);
        grid->addWidget(cbPassive, 3, 2);
        grid->addWidget(btnTestFTP, 3, 3);
        grid->addWidget(Label12, 4, 0);
        grid->addWidget(edArchive, 4, 1);
        grid->addWidget(cbSafeReplace, 4, 2, 1, 2);
        grid->addWidget(Label11, 5, 0);
        grid->addWidget(edCert, 5, 1, 1, 3);
        grid->setColumnStretch(1, 3);
        grid->setColumnStretch(3, 2);
    }

    // Web
    GroupBox3 = named<QGroupBox>(this, "GroupBox3", QStringLiteral(" Serveur Web "));
    cbWeb = named<QCheckBox>(GroupBox3, "cbWeb", QStringLiteral("Activer"));
    Label8 = named<QLabel>(GroupBox3, "Label8", QStringLiteral("Port :"));
    sePortWeb = spinBox(GroupBox3, "sePortWeb", OptionsForm::kPortMin, OptionsForm::kPortMax, false);
    sePortWeb->setValue(8080);
    Label8->setBuddy(sePortWeb);
    Label15 = named<QLabel>(GroupBox3, "Label15", QStringLiteral("Images/s du flux :"));
    seStreamFps =
        spinBox(GroupBox3, "seStreamFps", OptionsForm::kStreamFpsMin, OptionsForm::kStreamFpsMax, false);
    seStreamFps->setValue(10);
    Label15->setBuddy(seStreamFps);
    lblHTTP = named<QLabel>(
        GroupBox3, "lblHTTP",
        QStringLiteral("Dernier accès Web à (pas d'accès) de (IP inconnue)\r\n(Client inconnu)"));
    lblHTTP->setWordWrap(true);
    highlightText(lblHTTP);
    {
        auto* grid = new QGridLayout(GroupBox3);
        grid->addWidget(cbWeb, 0, 0);
        grid->addWidget(Label8, 0, 2);
        grid->addWidget(sePortWeb, 0, 3);
        grid->addWidget(Label15, 0, 4);
        grid->addWidget(seStreamFps, 0, 5);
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
    left->addWidget(GroupBox1);
    left->addWidget(GroupBox2);
    left->addWidget(GroupBox3);
    left->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnAnnuler);
    auto* right = new QVBoxLayout;
    right->setSpacing(kMargin);
    right->addWidget(GroupBox5);
    right->addWidget(GroupBox4);
    right->addStretch();
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addLayout(left, 1);
    layout->addLayout(right, 1);
    // Compact groups, so that the dialog keeps its fixed size as far as the fonts allow.
    for (QGroupBox* group : {GroupBox1, GroupBox2, GroupBox3, GroupBox4, GroupBox5}) {
        group->layout()->setContentsMargins(kMargin, kGroupTop, kMargin, kMargin);
        group->layout()->setSpacing(kSpacing);
    }

    // The tab order reads the left column, then the right one.
    QWidget* order[] = {seFreq,   tbJpeg,     cbFin,       jvFin,     edArchiveFolder, seArchiveDays,
                        cbFTP,    edHost,     CBProtocol,  sePort,    edUser,          edPass,
                        edPath,   cbPassive,  btnTestFTP,  edArchive, cbSafeReplace,   edCert,
                        cbWeb,    sePortWeb,  seStreamFps, CBLangue,  cbLimit,         seLimit,
                        cbFlood,  cbAutoHide, cbStart,     cbUseMaj,  rbDay,           rbWeek,
                        rbMounth, btnOK,      btnAnnuler};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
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
    const Settings& s = m_pub.settings();
    const OptionsForm f = OptionsForm::fill(s);
    seFreq->setValue(f.seFreq);
    tbJpeg->setValue(f.tbJpeg);
    tbJpegChange();
    cbFin->setChecked(f.cbFin);
    cbFinClick();
    jvFin->setText(f.jvFin);
    edArchiveFolder->setText(f.edArchiveFolder);
    seArchiveDays->setValue(f.seArchiveDays);
    cbFTP->setChecked(f.cbFTP);
    edHost->setText(f.edHost);
    sePort->setValue(f.sePort);
    edUser->setText(f.edUser);
    edPass->setText(f.edPass);
    edPath->setText(f.edPath);
    cbPassive->setChecked(f.cbPassive);
    m_protocol = f.CBProtocol;
    CBProtocol->setCurrentIndex(f.CBProtocol);
    cbSafeReplace->setChecked(f.cbSafeReplace);
    edArchive->setText(f.edArchive);
    edCert->setText(f.edCert);
    cbWeb->setChecked(f.cbWeb);
    sePortWeb->setValue(f.sePortWeb);
    seStreamFps->setValue(f.seStreamFps);
    cbAutoHide->setChecked(f.cbAutoHide);
    cbStart->setChecked(Autostart::isEnabled());
    cbUseMaj->setChecked(f.cbUseMaj);
    rbDay->setChecked(f.rbDay);
    rbWeek->setChecked(f.rbWeek);
    rbMounth->setChecked(f.rbMounth);
    cbUseMajClick();
    GroupBox4->setToolTip(Preferences::lastCheckHint(s.LastCheck));
    CBLangue->setCurrentIndex(f.CBLangue);
    lblFTP->setText(m_pub.ftpStatus());
    if (!m_pub.webStatus().isEmpty())
        lblHTTP->setText(m_pub.webStatus());
    cbFlood->setChecked(f.cbFlood);
    cbLimit->setChecked(f.cbLimit);
    seLimit->setValue(f.seLimit);
    cbLimitClick();
    edHostChange();
}

OptionsForm TfrmOptions::form() const
{
    OptionsForm f;
    f.seFreq = seFreq->value();
    f.tbJpeg = tbJpeg->value();
    f.cbFin = cbFin->isChecked();
    f.jvFin = jvFin->text();
    f.edArchiveFolder = edArchiveFolder->text();
    f.seArchiveDays = seArchiveDays->value();
    f.cbFTP = cbFTP->isChecked();
    f.edHost = edHost->text();
    f.sePort = sePort->value();
    f.edUser = edUser->text();
    f.edPass = edPass->text();
    f.edPath = edPath->text();
    f.cbPassive = cbPassive->isChecked();
    f.CBProtocol = CBProtocol->currentIndex();
    f.edCert = edCert->text();
    f.cbSafeReplace = cbSafeReplace->isChecked();
    f.edArchive = edArchive->text();
    f.cbWeb = cbWeb->isChecked();
    f.sePortWeb = sePortWeb->value();
    f.seStreamFps = seStreamFps->value();
    f.cbAutoHide = cbAutoHide->isChecked();
    f.cbUseMaj = cbUseMaj->isChecked();
    f.rbDay = rbDay->isChecked();
    f.rbWeek = rbWeek->isChecked();
    f.rbMounth = rbMounth->isChecked();
    f.CBLangue = CBLangue->currentIndex();
    f.cbFlood = cbFlood->isChecked();
    f.cbLimit = cbLimit->isChecked();
    f.seLimit = seLimit->value();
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
    for (QRadioButton* rb : {rbDay, rbWeek, rbMounth})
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
    FtpSettings settings;
    settings.host = edHost->text();
    settings.port = sePort->value();
    settings.user = edUser->text();
    settings.password = edPass->text();
    settings.path = edPath->text();
    settings.passive = cbPassive->isChecked();
    settings.protocol = FtpProtocol(CBProtocol->currentIndex());
    settings.trustedCert = edCert->text().trimmed();
    settings.safeReplace = cbSafeReplace->isChecked();
    settings.archivePath = edArchive->text();
    if (settings.host.isEmpty() || settings.user.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_testTicket = m_pub.testUpload(settings);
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
            MessageBoxes::warning(this, ErrorHistoryText(kFtpContext, result.archiveError),
                                  Msg(QStringLiteral("Warning")));
        else
            MessageBoxes::information(this, Msg(QStringLiteral("FTPOk")), Msg(QStringLiteral("Information")));
        break;
    case FtpUpload::Result::Outcome::Failed:
        if (!offerTrust(result))
            MessageBoxes::warning(this, ErrorHistoryText(kFtpContext, result.error),
                                  Msg(QStringLiteral("Warning")));
        break;
    case FtpUpload::Result::Outcome::Skipped:
    case FtpUpload::Result::Outcome::Cancelled:
        break;
    }
}

bool TfrmOptions::offerTrust(const FtpUpload::Result& result)
{
    const auto protocol = FtpProtocol(CBProtocol->currentIndex());
    if (protocol == FtpProtocol::Ftps && !result.unknownCert.isEmpty()) {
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
            MessageBoxes::warning(this, ErrorHistoryText(kFtpContext, e), Msg(QStringLiteral("Warning")));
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
    const QString status = m_pub.ftpStatus();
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

std::optional<OptionsForm> TfrmOptions::execute(QWidget* parent, Publisher& publisher)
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
    QPointer<TfrmOptions> dlg = new TfrmOptions(publisher, parent);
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
