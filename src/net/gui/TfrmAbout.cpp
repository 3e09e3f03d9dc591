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
    std::call_once(once, [] { Q_INIT_RESOURCE(pixamoor); });
}

namespace {
constexpr int kIconSize = 32;

template <typename T> T* named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString releaseNotes()
{
    initAboutResources();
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
    LabelSite = named<ClickLabel>(pgAbout, "LabelSite");
    LabelSite->setAlignment(Qt::AlignCenter);
    LabelSite->setStyleSheet(QStringLiteral("color: #0000ff; text-decoration: underline;"));
    imgIcon = named<QLabel>(pgAbout, "imgIcon");
    Label2 = named<QLabel>(pgAbout, "Label2");
    Label2->setText(QStringLiteral("Pixamoor"));
    QFont large = Label2->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 2);
    Label2->setFont(large);
    LabelVersion = named<QLabel>(pgAbout, "LabelVersion");
    LabelVersion->setAlignment(Qt::AlignCenter);
    Label7 = named<QLabel>(pgAbout, "Label7");
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setText(
        QStringLiteral("Ce logiciel est gratuit.\nVous pouvez soutenir son développement par un don :"));
    imgPaypal = named<ClickLabel>(pgAbout, "imgPaypal");
    imgPaypal->setAlignment(Qt::AlignCenter);
    Label5 = named<ClickLabel>(pgAbout, "Label5");
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setText(QStringLiteral("© 2026 Bramlow"));
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    Label5->setStyleSheet(QStringLiteral("color: #800000;"));

    reVersion = named<QTextBrowser>(pgHisto, "reVersion");
    reVersion->setReadOnly(true);
    reVersion->setOpenLinks(false);

    OKBtn = named<QPushButton>(this, "OKBtn");
    OKBtn->setText(QStringLiteral("OK"));
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);

    auto* title = new QHBoxLayout;
    title->addStretch();
    title->addWidget(imgIcon);
    title->addSpacing(8);
    title->addWidget(Label2);
    title->addStretch();

    auto* about = new QVBoxLayout(pgAbout);
    about->addWidget(imgLogo);
    about->addWidget(LabelSite);
    about->addSpacing(6);
    about->addLayout(title);
    about->addWidget(LabelVersion);
    about->addStretch();
    about->addWidget(Label7);
    about->addWidget(imgPaypal);
    about->addStretch();
    about->addWidget(Label5);

    auto* histo = new QVBoxLayout(pgHisto);
    histo->addWidget(reVersion);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Onglet);
    layout->addLayout(buttons);

    // OK closes, and so does Escape (QDialog's cancel).
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(imgLogo, &ClickLabel::clicked, this, &TfrmAbout::LabelSiteClick);
    connect(LabelSite, &ClickLabel::clicked, this, &TfrmAbout::LabelSiteClick);
    connect(imgPaypal, &ClickLabel::clicked, this, &TfrmAbout::imgPaypalClick);
    connect(Label5, &ClickLabel::clicked, this, &TfrmAbout::Label5Click);

    FormCreate(displayVersion);
    resize(420, 400);
}

void TfrmAbout::FormCreate(const QString& displayVersion)
{
    LabelVersion->setText(displayVersion);
    LabelSite->setText(MakerSite::site());
    imgIcon->setPixmap(AppIcons::icon(trayIconName(TrayIcon::On)).pixmap(kIconSize, kIconSize));
    imgLogo->setPixmap(AboutPictures::picture(QStringLiteral("Logo")));
    imgPaypal->setPixmap(AboutPictures::picture(AboutPictures::donationButtonName(LanguageCode())));
    DonationLink = MakerSite::donationLink(LanguageCode());
    TranslateForm(this);
    reVersion->setHtml(releaseNotes());
}

TfrmAbout* TfrmAbout::execute(QWidget* parent, const QString& displayVersion)
{
    if (!MessageBoxes::interactive())
        return nullptr;
    auto* box = new TfrmAbout(displayVersion, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}

bool TfrmAbout::openContact(const QString& displayVersion)
{
    return OpenLink(ContactLink::link(displayVersion, ContactLink::systemOsText()));
}

void TfrmAbout::LabelSiteClick()
{
    OpenLink(LabelSite->text());
}

void TfrmAbout::imgPaypalClick()
{
    OpenLink(DonationLink);
}

void TfrmAbout::Label5Click()
{
    openContact(LabelVersion->text());
}
