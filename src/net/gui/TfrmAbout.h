#pragma once

#include <QDialog>
#include <QString>

class ClickLabel;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QWidget;

// The About box: product, version, the maker's site, the donation button and the release notes.
// Made on demand, it frees itself when closed.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(const QString& displayVersion, QWidget* parent = nullptr);

    // actAboutExecute: a new box, modal over parent, freed when it closes. Where nobody can answer
    // (the offscreen platform) no box is opened and null comes back.
    static TfrmAbout* execute(QWidget* parent, const QString& displayVersion);
    // actContactExecute: opens the support page with this version and the running system.
    static bool openContact(const QString& displayVersion);

    QString donationLink() const { return DonationLink; }

    // Handlers.
    void LabelSiteClick();
    void imgPaypalClick();
    void Label5Click();

private:
    void FormCreate(const QString& displayVersion);

    QPushButton* OKBtn;
    QTabWidget* Onglet;
    QWidget* pgAbout;
    QWidget* pgHisto;
    ClickLabel* imgLogo;
    ClickLabel* m_siteLabel;
    QLabel* imgIcon;
    QLabel* m_productLabel;
    QLabel* m_versionLabel;
    QLabel* m_donationLabel;
    ClickLabel* imgPaypal;
    ClickLabel* m_copyrightLabel;
    QTextBrowser* reVersion;
    QString DonationLink;
};
