#include "net/gui/TfrmAbout.h"

#include "intl/Language.h"
#include "intl/gui/TranslateForm.h"
#include "net/ContactLink.h"
#include "net/gui/AboutPictures.h"
#include "net/gui/ClickLabel.h"
#include "net/gui/OpenLink.h"
#include "platform/MakerSite.h"
#include "platform/TrayIcon.h"
#include "platform/gui/AppIcons.h"
#include "platform/gui/MessageBoxes.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void initAboutResources()
{
    // The release notes live in the core library's resources, which a static library drops unless asked.
    static std::once_flag once;
    // call_once registers the resources a single time, however often the box is opened.
    std::call_once(once, [] { Q_INIT_RESOURCE(pixamoor); });
}

namespace {
constexpr int kIconSize = 32;

// The Qt parent owns the widget; each one gets the object name it is known by.
template <typename T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString releaseNotes()
{
    initAboutResources();
    // A missing or unreadable resource leaves the history page empty instead of failing.
    QFile file(QStringLiteral(":/about/VersionFR.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

TfrmAbout::TfrmAbout(const QString& displayVersion, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("A propos de Pixamoor"));

    Onglet = named<QTabWidget>(this, "Onglet");
    pgAbout = named<QWidget>(Onglet, "pgAbout");
    pgHisto = named<QWidget>(Onglet, "pgHisto");
    Onglet->addTab(pgAbout, QStringLiteral("A propos..."));
    Onglet->addTab(pgHisto, QStringLiteral("Historique"));

    imgLogo = named<ClickLabel>(pgAbout, "imgLogo");
    imgLogo->setAlignment(Qt::AlignCenter);
    m_siteLabel = named<ClickLabel>(pgAbout, "LabelSite");
    m_siteLabel->setAlignment(Qt::AlignCenter);
    // ClickLabel only changes the cursor, so the link look comes from this style sheet.
    m_siteLabel->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    imgIcon = named<QLabel>(pgAbout, "imgIcon");
    m_productLabel = named<QLabel>(pgAbout, "Label2");
    m_productLabel->setText(QStringLiteral("Pixamoor"));
    QFont large = m_productLabel->font();
    large.setBold(true);
    // Doubles the label's current point size for the product name.
    large.setPointSizeF(large.pointSizeF() * 2);
    m_productLabel->setFont(large);
    m_versionLabel = named<QLabel>(pgAbout, "LabelVersion");
    m_versionLabel->setAlignment(Qt::AlignCenter);
    m_donationLabel = named<QLabel>(pgAbout, "Label7");
    m_donationLabel->setAlignment(Qt::AlignCenter);
    m_donationLabel->setText(
        QStringLiteral("Ce logiciel est gratuit.\nVous pouvez soutenir son développement par un don :"));
    imgPaypal = named<ClickLabel>(pgAbout, "imgPaypal");
    imgPaypal->setAlignment(Qt::AlignCenter);
    m_copyrightLabel = named<ClickLabel>(pgAbout, "Label5");
    m_copyrightLabel->setAlignment(Qt::AlignCenter);
    m_copyrightLabel->setText(QStringLiteral("© 2026 Bramlow"));
    QFont bold = m_copyrightLabel->font();
    bold.setBold(true);
    m_copyrightLabel->setFont(bold);
    m_copyrightLabel->setStyleSheet(QStringLiteral("color: #800000;"));

    reVersion = named<QTextBrowser>(pgHisto, "reVersion");
    reVersion->setReadOnly(true);
    // Clicking a link in the notes does not navigate, so the notes stay shown.
    reVersion->setOpenLinks(false);

    OKBtn = named<QPushButton>(this, "OKBtn");
    OKBtn->setText(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    // Default, so Enter closes the box as well.
    OKBtn->setAutoDefault(true);

    // Stretches on both sides centre the icon and name as one group.
    auto* title = new QHBoxLayout;
    title->addStretch();
    title->addWidget(imgIcon);
    title->addSpacing(8);
    title->addWidget(m_productLabel);
    title->addStretch();

    auto* about = new QVBoxLayout(pgAbout);
    about->addWidget(imgLogo);
    about->addWidget(m_siteLabel);
    about->addSpacing(6);
    about->addLayout(title);
    about->addWidget(m_versionLabel);
    about->addStretch();
    about->addWidget(m_donationLabel);
    about->addWidget(imgPaypal);
    about->addStretch();
    about->addWidget(m_copyrightLabel);

    auto* histo = new QVBoxLayout(pgHisto);
    histo->addWidget(reVersion);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);

    // Built last, with this as parent, so it becomes the dialog's layout and owns the nested ones.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Onglet);
    layout->addLayout(buttons);

    // OK closes, and so does Escape (QDialog's cancel).
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(imgLogo, &ClickLabel::clicked, this, &TfrmAbout::LabelSiteClick);
    connect(m_siteLabel, &ClickLabel::clicked, this, &TfrmAbout::LabelSiteClick);
    connect(imgPaypal, &ClickLabel::clicked, this, &TfrmAbout::imgPaypalClick);
    connect(m_copyrightLabel, &ClickLabel::clicked, this, &TfrmAbout::Label5Click);

    // Runs once every widget exists, so FormCreate can fill them all.
    FormCreate(displayVersion);
    resize(420, 400);
}

void TfrmAbout::FormCreate(const QString& displayVersion)
{
    m_versionLabel->setText(displayVersion);
    m_siteLabel->setText(MakerSite::site());
    // The tray's On icon, scaled to 32×32.
    imgIcon->setPixmap(AppIcons::icon(trayIconName(TrayIcon::On)).pixmap(kIconSize, kIconSize));
    imgLogo->setPixmap(AboutPictures::picture(QStringLiteral("Logo")));
    // The picture and the link both follow the current LanguageCode, so the button and its target
    // match.
    imgPaypal->setPixmap(AboutPictures::picture(AboutPictures::donationButtonName(LanguageCode())));
    DonationLink = MakerSite::donationLink(LanguageCode());
    // Runs after the texts above are set and before the notes are loaded.
    TranslateForm(this);
    reVersion->setHtml(releaseNotes());
}

TfrmAbout* TfrmAbout::execute(QWidget* parent, const QString& displayVersion)
{
    // Where nobody can answer, nothing is created and null is returned.
    if (!MessageBoxes::interactive())
        return nullptr;
    auto* box = new TfrmAbout(displayVersion, parent);
    // After the box closes it is deleted, so the returned pointer must not be kept.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    // show() returns at once; the box is modal without blocking the caller.
    box->show();
    return box;
}

bool TfrmAbout::openContact(const QString& displayVersion)
{
    return OpenLink(ContactLink::link(displayVersion, ContactLink::systemOsText()));
}

void TfrmAbout::LabelSiteClick()
{
    // Opens the label's text, which FormCreate set to MakerSite::site().
    OpenLink(m_siteLabel->text());
}

void TfrmAbout::imgPaypalClick()
{
    OpenLink(DonationLink);
}

void TfrmAbout::Label5Click()
{
    // The version comes back from the label, where FormCreate put displayVersion.
    openContact(m_versionLabel->text());
}
