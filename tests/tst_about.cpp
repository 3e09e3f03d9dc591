/*
 * Tests the About box and the helpers it builds its links from: URL encoding, the kernel numbers
 * and the os-release name that make up the system text, the contact and donation addresses, then
 * the dialog's widgets, translations, clicks and closing. Before each test, init switches the
 * language to French and makes a fresh UrlCatcher, and cleanup drops it. The click tests read the
 * catcher's opened list. Each xxx_data slot fills a table, and its xxx slot then runs once per
 * row.
 */
#include "TestMain.h"
#include "UrlCatcher.h"

#include "intl/Language.h"
#include "net/ContactLink.h"
#include "net/UrlEncode.h"
#include "net/gui/AboutPictures.h"
#include "net/gui/TfrmAbout.h"
#include "platform/MakerSite.h"
#include "platform/gui/AppIcons.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

namespace {
// The version holds a non-ASCII letter, spaces and slashes, so kVersionEncoded shows several
// UrlEncode rules at once: "é" becomes %E9 (its single Windows-1252 byte), a space becomes %20 and
// "/" becomes %2F, while digits and "." stay as they are.
const QString kVersion = QStringLiteral("1.0.0.1-béta du 16/12/2026");
const QString kVersionEncoded = QStringLiteral("1.0.0.1-b%E9ta%20du%2016%2F12%2F2026");

// The table and the code the About box reads, as the language setting gives them.
void useLanguage(const QString& code)
{
    // Only the code is set; the rest of the choice stays as default-constructed. The language is
    // global state, so it outlives the test that sets it unless init resets it.
    LanguageChoice choice;
    choice.langue = code;
    ReloadLanguage(choice);
}

// Both sides are converted to ARGB32 so that equal pixels held in different formats still compare
// equal. A null first pixmap fails outright, so two missing pictures never count as the same.
bool sameImage(const QPixmap& a, const QPixmap& b)
{
    return !a.isNull() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                              b.toImage().convertToFormat(QImage::Format_ARGB32);
}
} // namespace

// Qt Test runs init before each slot below and cleanup after it.
class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void urlEncode_data();
    void urlEncode();
    void kernelNumbers_data();
    void kernelNumbers();
    void prettyName_data();
    void prettyName();
    void contactLink_data();
    void contactLink();
    void systemDescription();
    void makerAddresses();
    void components();
    void translated_data();
    void translated();
    void links_data();
    void links();
    void okClosesAndFrees();

private:
    // Made new in init and reset in cleanup, so each test sees only the URLs its own clicks
    // opened.
    std::unique_ptr<UrlCatcher> m_urls;
};

// French comes first because translated() switches to other languages, and later tests would
// otherwise read that table.
void TestAbout::init()
{
    useLanguage(QStringLiteral("FR"));
    m_urls = std::make_unique<UrlCatcher>();
}

void TestAbout::cleanup()
{
    m_urls.reset();
}

void TestAbout::urlEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letters and digits") << "azAZ09"
                                        << "azAZ09";
    QTest::newRow("kept marks") << "!$'()*,-."
                                << "!$'()*,-.";
    // These are encoded even though some URL rules leave them alone: "_" becomes %5F and "~"
    // becomes %7E.
    QTest::newRow("space slash underscore tilde") << " /_~"
                                                  << "%20%2F%5F%7E";
    QTest::newRow("query characters") << "?&=+%#"
                                      << "%3F%26%3D%2B%25%23";
    QTest::newRow("control bytes") << QString::fromLatin1("\t\r\n\x01") << "%09%0D%0A%01";
    QTest::newRow("Latin-1 letter") << "é"
                                    << "%E9";
    // A character that Windows-1252 holds takes that one byte ("€" becomes %80). A character
    // outside it takes its UTF-8 bytes instead ("Ω" becomes %CE%A9, and the emoji becomes four
    // bytes).
    QTest::newRow("Windows-1252 only") << "€Œ…"
                                       << "%80%8C%85";
    QTest::newRow("outside Windows-1252") << "Ωж"
                                          << "%CE%A9%D0%B6";
    QTest::newRow("outside the BMP") << "😀"
                                     << "%F0%9F%98%80";
    QTest::newRow("question mark is itself") << "a?b"
                                             << "a%3Fb";
    QTest::newRow("display version") << "1.0.0.1 du 16/12/2026"
                                     << "1.0.0.1%20du%2016%2F12%2F2026";
}

void TestAbout::urlEncode()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(UrlEncode(text), encoded);
}

void TestAbout::kernelNumbers_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("numbers");
    QTest::newRow("Debian") << "6.1.0-18-amd64"
                            << "6.1.0";
    QTest::newRow("plus suffix") << "6.12.38+deb13-amd64"
                                 << "6.12.38";
    QTest::newRow("four numbers") << "4.19.0.1"
                                  << "4.19.0";
    QTest::newRow("two numbers") << "5.15"
                                 << "5.15.0";
    QTest::newRow("one number") << "7-rc1"
                                << "7.0.0";
    QTest::newRow("leading zeros") << "06.01.002"
                                   << "6.1.2";
    QTest::newRow("no numbers") << "unknown"
                                << "0.0.0";
    QTest::newRow("empty") << ""
                           << "0.0.0";
}

void TestAbout::kernelNumbers()
{
    QFETCH(QString, release);
    QFETCH(QString, numbers);
    QCOMPARE(ContactLink::kernelNumbers(release), numbers);
}

void TestAbout::prettyName_data()
{
    // A null array means no file is written, so prettyName gets a path that does not exist. This
    // is different from an empty file.
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QString>("name");
    QTest::newRow("double quotes") << QByteArray(
                                          "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                          "(bookworm)\"\nID=debian\n")
                                   << "Debian GNU/Linux 12 (bookworm)";
    QTest::newRow("single quotes") << QByteArray("PRETTY_NAME='Arch Linux'\n") << "Arch Linux";
    QTest::newRow("no quotes") << QByteArray("ID=x\nPRETTY_NAME=Gentoo\n") << "Gentoo";
    // Inside double quotes, a backslash before a quote or a dollar sign is removed and the
    // character kept.
    QTest::newRow("escapes") << QByteArray("PRETTY_NAME=\"My \\\"best\\\" \\$OS\"\n") << "My \"best\" $OS";
    QTest::newRow("UTF-8") << QByteArray("PRETTY_NAME=\"Système é\"\n") << "Système é";
    QTest::newRow("comment and blank lines")
        << QByteArray("# PRETTY_NAME=\"no\"\n\nPRETTY_NAME=\"yes\"\n") << "yes";
    QTest::newRow("no entry") << QByteArray("NAME=Foo\n") << "";
    QTest::newRow("no file") << QByteArray() << "";
}

void TestAbout::prettyName()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    // The directory and its file are removed when the test ends. Left empty, the path names a
    // missing file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("os-release"));
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    QCOMPARE(ContactLink::prettyName(path), name);
}

void TestAbout::contactLink_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("link");
    // The expected os parameter is the kernel numbers, then " P10 - " with its spaces left raw,
    // then the encoded system name. For example release "5.4" with no name gives "5.4.0 P10 - ".
    const QString page = MakerSite::site() + QStringLiteral("/contact.php?soft=pixamoor&version=");
    QTest::newRow("Debian") << "1.0.0.1 du 16/12/2026"
                            << "6.1.0-18-amd64"
                            << "Debian GNU/Linux 12 (bookworm)"
                            << page + "1.0.0.1%20du%2016%2F12%2F2026&os=6.1.0 P10 - "
                                      "Debian%20GNU%2FLinux%2012%20(bookworm)";
    QTest::newRow("no system name") << "1.0"
                                    << "5.4"
                                    << "" << page + "1.0&os=5.4.0 P10 - ";
    // "è" is encoded as %E8, its single byte, just as the version's "é" is.
    QTest::newRow("accents") << kVersion << "6.1.0"
                             << "Système" << page + kVersionEncoded + "&os=6.1.0 P10 - Syst%E8me";
}

void TestAbout::contactLink()
{
    QFETCH(QString, version);
    QFETCH(QString, release);
    QFETCH(QString, pretty);
    QFETCH(QString, link);
    QCOMPARE(ContactLink::link(version, ContactLink::osText(release, pretty)), link);
}

void TestAbout::systemDescription()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("os-release"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PRETTY_NAME=\"Test OS 1/2\"\n");
    f.close();
    // The kernel part depends on the machine running the test, so the expected text is built from
    // QSysInfo. The next check then requires that machine's kernel string to give real numbers
    // rather than "0.0.0".
    const QString expected =
        ContactLink::kernelNumbers(QSysInfo::kernelVersion()) + QStringLiteral(" P10 - Test%20OS%201%2F2");
    QCOMPARE(ContactLink::systemOsText(path), expected);
    QVERIFY(ContactLink::kernelNumbers(QSysInfo::kernelVersion()) != QLatin1String("0.0.0"));
}

void TestAbout::makerAddresses()
{
    const QString site = MakerSite::site();
    QVERIFY(site.startsWith(QLatin1String("http")));
    QCOMPARE(MakerSite::versionPage(), site + "/versions.php?soft=pixamoor");
    QCOMPARE(MakerSite::downloadPage(), site + "/download.php?soft=pixamoor");
    // The template must hold exactly one placeholder, so replacing it with a code gives one
    // donation link per language.
    QCOMPARE(MakerSite::donationTemplate().count(QStringLiteral("[LANG]")), 1);
    QVERIFY(MakerSite::donationTemplate().startsWith(site));
    const QString us = MakerSite::donationLink(QStringLiteral("US"));
    QVERIFY(!us.contains(QLatin1String("[LANG]")));
    QCOMPARE(us,
             QString(MakerSite::donationTemplate()).replace(QStringLiteral("[LANG]"), QStringLiteral("US")));
}

void TestAbout::components()
{
    // Widgets are found by object name, so renaming one in TfrmAbout makes these lookups return
    // null and the checks fail.
    TfrmAbout about(kVersion);
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("OKBtn"));
    QVERIFY(ok && ok->isDefault());
    auto* tabs = about.findChild<QTabWidget*>(QStringLiteral("Onglet"));
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("pgAbout"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("pgHisto"));

    auto label = [&](const char* name) { return about.findChild<QLabel*>(QString::fromLatin1(name)); };
    for (const char* name :
         {"imgLogo", "LabelSite", "imgIcon", "Label2", "LabelVersion", "Label7", "imgPaypal", "Label5"})
        QVERIFY2(label(name), name);
    QVERIFY(sameImage(label("imgLogo")->pixmap(), AboutPictures::picture(QStringLiteral("Logo"))));
    QCOMPARE(label("LabelSite")->text(), MakerSite::site());
    QVERIFY(label("LabelSite")->styleSheet().contains(QLatin1String("underline")));
    QVERIFY(sameImage(label("imgIcon")->pixmap(), AppIcons::icon(QStringLiteral("IconON")).pixmap(32, 32)));
    QCOMPARE(label("Label2")->text(), QStringLiteral("Pixamoor"));
    QVERIFY(label("Label2")->font().bold());
    QVERIFY(label("Label2")->font().pointSizeF() > about.font().pointSizeF());
    QCOMPARE(label("LabelVersion")->text(), kVersion);
    QVERIFY(label("LabelVersion")->alignment() & Qt::AlignHCenter);
    QVERIFY(label("Label5")->font().bold());
    QVERIFY(label("Label5")->text().contains(QLatin1String("Bramlow")));
    // Every label that opens a link is expected to show the pointing hand.
    for (const char* name : {"LabelSite", "imgPaypal", "Label5", "imgLogo"})
        QCOMPARE(label(name)->cursor().shape(), Qt::PointingHandCursor);

    auto* notes = about.findChild<QTextBrowser*>(QStringLiteral("reVersion"));
    QVERIFY(notes && notes->isReadOnly());
    // The release notes must sit on the second tab, the one named "pgHisto".
    QCOMPARE(notes->parentWidget(), tabs->widget(1));
    QVERIFY(notes->toPlainText().contains(QLatin1String("Version 1.0.0.1")));
    QVERIFY(notes->toHtml().contains(QLatin1String("<li")));
}

void TestAbout::translated_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstTab");
    QTest::addColumn<QString>("secondTab");
    QTest::addColumn<QString>("label7");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("donation");
    // label7 keeps the "\r\n" line break exactly as the language table stores it.
    QTest::newRow("FR") << "FR"
                        << "A propos de Pixamoor"
                        << "A propos..."
                        << "Historique"
                        << "Ce logiciel est gratuit.\r\nVous pouvez soutenir son développement par un don :"
                        << "PAYPAL_FR"
                        << "FR";
    QTest::newRow("US") << "US"
                        << "About Pixamoor"
                        << "About..."
                        << "Release notes (in French)"
                        << "This software is free.\r\nYou can support its development with a donation :"
                        << "PAYPAL_EN"
                        << "US";
}

void TestAbout::translated()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, firstTab);
    QFETCH(QString, secondTab);
    QFETCH(QString, label7);
    QFETCH(QString, button);
    QFETCH(QString, donation);
    useLanguage(language);
    TfrmAbout about(kVersion);
    QCOMPARE(about.windowTitle(), title);
    auto* tabs = about.findChild<QTabWidget*>(QStringLiteral("Onglet"));
    QCOMPARE(tabs->tabText(0), firstTab);
    QCOMPARE(tabs->tabText(1), secondTab);
    QCOMPARE(about.findChild<QLabel*>(QStringLiteral("Label7"))->text(), label7);
    QCOMPARE(about.findChild<QPushButton*>(QStringLiteral("OKBtn"))->text(), QStringLiteral("OK"));
    QVERIFY(sameImage(about.findChild<QLabel*>(QStringLiteral("imgPaypal"))->pixmap(),
                      AboutPictures::picture(button)));
    // Without this check, two identical button pictures would let the check above pass with the
    // wrong language's picture.
    QVERIFY(!sameImage(AboutPictures::picture(QStringLiteral("PAYPAL_FR")),
                       AboutPictures::picture(QStringLiteral("PAYPAL_EN"))));
    // The link must use the row's donation code, so changing the language also changes the
    // address.
    QCOMPARE(about.donationLink(), MakerSite::donationLink(donation));
    QVERIFY(about.donationLink().contains(QLatin1String("lang=") + donation));
}

void TestAbout::links_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QString>("opened");
    QTest::newRow("logo") << "imgLogo" << MakerSite::site();
    QTest::newRow("site") << "LabelSite" << MakerSite::site();
    QTest::newRow("donation") << "imgPaypal" << MakerSite::donationLink(QStringLiteral("FR"));
    // The spaces of " P" and " - " are written as they are; the browser receives them encoded.
    QTest::newRow("contact") << "Label5"
                             << MakerSite::contactPage() + kVersionEncoded + "&os=" +
                                    QString(ContactLink::systemOsText()).replace(QLatin1Char(' '), "%20");
}

void TestAbout::links()
{
    QFETCH(QString, component);
    QFETCH(QString, opened);
    TfrmAbout about(kVersion);
    about.show();
    auto* target = about.findChild<QLabel*>(component);
    QVERIFY(target);
    // A right click must open nothing. Only the left click that follows may open a URL, and
    // exactly one.
    QTest::mouseClick(target, Qt::RightButton);
    QVERIFY(m_urls->opened.isEmpty());
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(m_urls->opened, QStringList{opened});
}

void TestAbout::okClosesAndFrees()
{
    // The QPointer becomes null once the dialog is deleted. WA_DeleteOnClose makes the deletion
    // happen only after the close, so QTRY_VERIFY keeps waiting until it does.
    QPointer<TfrmAbout> about = new TfrmAbout(kVersion);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    QTRY_VERIFY(about.isNull());
    // Nobody can answer offscreen: the box is not opened at all.
    QCOMPARE(TfrmAbout::execute(nullptr, kVersion), nullptr);
}

PIXAMOOR_TEST_MAIN(TestAbout)
#include "moc_UrlCatcher.cpp"
#include "tst_about.moc"
