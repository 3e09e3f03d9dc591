/*
 * Qt Test suite for the settings file: reading an INI file into Settings, writing Settings back to
 * bytes, and sealing the FTP password with PasswordVault. At start, the program's home and the
 * data home point at two temporary folders, so the settings file and the vault's key file both
 * live there. Most tests write raw bytes to the settings file, load them with SettingsFile::load,
 * and then check the Settings fields, the reported problems, or the exact bytes SettingsFile::save
 * writes. The helper written() serialises Settings into an in-memory IniFile, so two Settings can
 * be compared by what the file would hold. The password tests move the key file aside and put it
 * back, and the regional locale is fixed to French except inside one test.
 */
#include "intl/ErrorTexts.h"
#include "model/Base64.h"
#include "model/IniFile.h"
#include "model/PasswordVault.h"
#include "model/Settings.h"
#include "model/SettingsFile.h"
#include "model/SettingsKeys.h"
#include "model/SettingsTable.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/RegionalFormat.h"
#include "platform/Win1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Each private slot is one test, run by QTest in declaration order; the two temporary folders stay
// alive for the whole run.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests: it sets up the environment and checks that the settings path
    // resolves inside the temporary home.
    void initTestCase();
    // Runs before every test, so each test starts with no settings file. The key file is not
    // removed, so values sealed in earlier tests can still be opened.
    void init();

    void missingFileGivesDefaults();
    void onlyFreq();
    void setupValues_data();
    void setupValues();
    void folders_data();
    void folders();
    void lastCheck();
    void windowPositionKeptAsText();
    void corners();
    void cornerWithoutFontWritesTransparent();
    void writtenLayout();
    void roundTripSameBytes();
    void fullFileRewrittenUnchanged();
    void valuesCheckedAtLoad_data();
    void valuesCheckedAtLoad();
    void eachKeyIsItsOwnChange();
    void handWrittenKeysSurvive();
    void updateUrl_data();
    void updateUrl();

    void password_data();
    void password();
    void protectedRoundTrip();
    void protectedValueUnreadable();
    void damagedKeyReplaced();
    void looseKeyMadePrivate();
    void unopenablePasswordKept();
    void freqWrittenAsRead_data();
    void freqWrittenAsRead();
    void lastCheckWhereRegionalTextCannotBeStored();
    void cameraSection();

    void unreadableFileGivesError();
    void unwritableFolder();
    void keyStoreFailureKeepsOldFile();

private:
    // The only settings path used by the tests; initTestCase checks that
    // SettingsFile::defaultPath() gives the same path.
    QString iniPath() const { return m_home.filePath("pixamoor.ini"); }
    void writeFile(const QByteArray& bytes) const;
    QByteArray fileBytes() const;
    // Shortcut for the tests that only look at the loaded fields: it discards the problem list
    // that load returns, and starts from a default-constructed Settings.
    Settings loadBytes(const QByteArray& bytes) const;

    // Its path goes into the program's home variable, so the settings file and the default Capture
    // and AutoSave folders resolve under it.
    QTemporaryDir m_home;
    // Becomes XDG_DATA_HOME, so the vault's key file is created under it, as protectedRoundTrip
    // checks.
    QTemporaryDir m_data;
};

namespace {
// An unreadable or missing file gives an empty array, the same as an empty file; the tests that
// need to tell these apart check QFile::exists themselves.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the file keeps of a setting, for comparing whole settings.
QByteArray written(const Settings& s)
{
    // The settings are written into a fresh IniFile and never reach the disk, so comparing the two
    // byte arrays compares every key the file would hold.
    IniFile ini;
    SettingsFile::write(ini, s);
    return ini.toBytes();
}

// Many fields are moved off their defaults, so a load that leaves a field untouched, or a round
// trip that loses a value, shows up in the tests that start from these settings.
Settings sampleSettings()
{
    Settings s = Settings::defaults();
    s.Freq = 25;
    s.Jpeg = 75;
    s.Preview = false;
    s.Vertical = true;
    s.AutoHide = true;
    s.UseEnd = true;
    s.EndImage = QStringLiteral("/images/hors ligne é.jpg");
    s.MainLeft = QStringLiteral("-12");
    s.MainTop = QStringLiteral("40");
    s.LimitSize = 200;
    s.ShowLog = true;
    // A local address, unlike the built-in URL, so save writes the key (see updateUrl).
    s.UrlUpdate = QStringLiteral("http://127.0.0.1:9/versions.php");
    s.LastCheck = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    s.AutoCheck = 1;
    s.Langue = QStringLiteral("US");
    s.Driver = QStringLiteral("Motif de test");
    // Only two of the four corners get text and a font; the other two stay at their defaults.
    s.Corners[HG].Text = QStringLiteral("%d %t");
    s.Corners[HG].Font = QFont(QStringLiteral("Arial"));
    s.Corners[HG].Font->setPointSize(14);
    s.Corners[HG].Font->setBold(true);
    s.Corners[HG].FontColor = 255;
    s.Corners[HG].BackColor = 0;
    s.Corners[HG].Outline = true;
    s.Corners[HG].EffectColor = 0;
    s.Corners[BD].Text = QStringLiteral("Pixamoor");
    s.Corners[BD].Font = QFont(QStringLiteral("Liberation Serif"));
    s.Corners[BD].Font->setPointSize(9);
    s.Corners[BD].Font->setStrikeOut(true);
    s.Corners[BD].Shadow = true;
    s.FtpActif = true;
    s.FtpHost = QStringLiteral("ftp.example");
    s.FtpPort = 2121;
    s.FtpUser = QStringLiteral("bob");
    s.FtpPass = QStringLiteral("Sésame ouvre-toi");
    s.FtpPath = QStringLiteral("www/cam.jpg");
    s.FtpPassive = true;
    s.FtpProtocol = QStringLiteral("SFTP");
    s.FtpTrustedCert = QStringLiteral(
        "AA:94:AE:EF:17:52:24:C5:93:D6:70:48:B9:DE:4E:E0:AF:38:80:1C:74:EF:EF:A2:5E:9B:6F:14:55:70:1C:15");
    s.FtpSafeReplace = false;
    s.FtpArchivePath = QStringLiteral("archive/%d/%t.jpg");
    s.FtpEndpoint = QStringLiteral("https://s3.example:9000/store");
    s.FtpRegion = QStringLiteral("eu-west-3");
    s.FtpBucket = QStringLiteral("webcam");
    s.FtpPathStyle = false;
    s.FtpCacheSeconds = 45;
    s.FtpPublicRead = true;
    s.ArchiveFolder = QStringLiteral("/srv/timelapse/");
    s.ArchiveDays = 30;
    s.WebActif = false;
    s.WebPort = 8081;
    s.MaxConnections = 250;
    // Zero is in range for StreamFps (see the "StreamFps off" row), so loading it back reports no
    // problem.
    s.StreamFps = 0;
    return s;
}
} // namespace

void TestSettings::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_data.isValid());
    // Both variables must be set before ProgramFolder::reset and before any path is asked for, so
    // that the paths are built from the temporary folders.
    qputenv("PIXAMOOR_HOME", m_home.path().toUtf8());
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    ProgramFolder::reset();
    // With the locale fixed, RegionalFormat::dateTimeText gives the same LastCheck text whenever
    // the tests build the expected bytes.
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    QCOMPARE(SettingsFile::defaultPath(), iniPath());
}

void TestSettings::init()
{
    // The file is removed before each test; the key file is left in place.
    QFile::remove(iniPath());
}

void TestSettings::writeFile(const QByteArray& bytes) const
{
    QFile f(iniPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Comparing the write count with the size catches a short write, which would otherwise show up
    // later as a puzzling parse result.
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray TestSettings::fileBytes() const
{
    return contents(iniPath());
}

Settings TestSettings::loadBytes(const QByteArray& bytes) const
{
    writeFile(bytes);
    Settings s;
    SettingsFile::load(iniPath(), s);
    return s;
}

// Load starts from the sample settings, not from defaults, so each comparison below proves that
// load reset that field rather than leaving it untouched.
void TestSettings::missingFileGivesDefaults()
{
    Settings s = sampleSettings();
    SettingsFile::load(iniPath(), s);
    QCOMPARE(s.Freq, 10);
    QCOMPARE(s.Jpeg, 90);
    QCOMPARE(s.Preview, true);
    QCOMPARE(s.Image, true);
    QCOMPARE(s.Vertical, false);
    // Folders with no key default to subfolders of the program home, with a trailing slash.
    QCOMPARE(s.PathCapture, m_home.path() + "/Capture/");
    QCOMPARE(s.PathAutoSave, m_home.path() + "/AutoSave/");
    QCOMPARE(s.UseLimit, true);
    QCOMPARE(s.LimitSize, 500);
    QCOMPARE(s.ShowJPG, true);
    QCOMPARE(s.MainLeft, QString());
    QCOMPARE(s.UrlUpdate, Settings::builtInUpdateUrl());
    QCOMPARE(s.AutoCheck, 3);
    QCOMPARE(s.Driver, QString());
    for (const TCornerText& c : s.Corners) {
        QCOMPARE(c.Text, QString());
        QVERIFY(!c.Font.has_value());
        // -1 is what a corner without a key holds as BackColor; 0xFFFFFF is the default effect
        // colour.
        QCOMPARE(c.BackColor, qint64(-1));
        QCOMPARE(c.EffectColor, qint64(0xFFFFFF));
    }
    QCOMPARE(s.FtpActif, false);
    QCOMPARE(s.FtpPort, 21);
    QCOMPARE(s.FtpPass, QString());
    QCOMPARE(s.FtpPath, QStringLiteral("capture.jpg"));
    QCOMPARE(s.WebActif, true);
    QCOMPARE(s.WebPort, 8080);
    QCOMPARE(s.StreamFps, 10);
    // LastCheck with no key is set 31 days before now: 31 × 86400 = 2678400 s. The 60-second
    // window allows for the time between load and this line.
    const qint64 age = s.LastCheck.secsTo(QDateTime::currentDateTime());
    QVERIFY2(age >= 31 * 86400 && age < 31 * 86400 + 60, qPrintable(QString::number(age)));
    // Loading a missing file must not create it.
    QVERIFY(!QFile::exists(iniPath()));
}

// A file holding a single key gives that value, with every other key at its default.
void TestSettings::onlyFreq()
{
    const Settings s = loadBytes("[Setup]\r\nFreq=30\r\n");
    QCOMPARE(s.Freq, 30);
    Settings expected = Settings::defaults();
    expected.Freq = 30;
    expected.LastCheck = s.LastCheck; // "now" moved on between the two
    // Comparing the written forms covers every key that the file holds at once.
    QCOMPARE(written(s), written(expected));
    // The default written layout (see writtenLayout) has no PathCapture, PathAutoSave or ShowJPG
    // key, so the byte comparison above cannot see them and they are checked one by one.
    QCOMPARE(s.PathCapture, expected.PathCapture);
    QCOMPARE(s.PathAutoSave, expected.PathAutoSave);
    QCOMPARE(s.ShowJPG, true);
    QVERIFY(s.LastCheck.daysTo(QDateTime::currentDateTime()) >= 31);
}

// Each row is a file and the three values it must load as. Worked case: 0x1E and $1E are both
// hexadecimal, 1×16 + 14 = 30.
void TestSettings::setupValues_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("freq");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("webPort");

    QTest::newRow("hex 0x") << QByteArray("[Setup]\r\nFreq=0x1E\r\n") << 30 << true << 8080;
    QTest::newRow("hex $") << QByteArray("[Setup]\r\nFreq=$1E\r\nPreview=0\r\n") << 30 << false << 8080;
    QTest::newRow("word true") << QByteArray("[Setup]\r\nPreview=true\r\n") << 10 << true << 8080;
    // A value that is not a number leaves Freq at its default of 10.
    QTest::newRow("word for a number") << QByteArray("[Setup]\r\nFreq=ten\r\n") << 10 << true << 8080;
    QTest::newRow("quotes and blanks")
        << QByteArray("[Setup]\r\nFreq = '30' \r\nPreview=\"0\"\r\n") << 30 << false << 8080;
    // Section and key names match in any case: [web] port=81 is read as the Web port.
    QTest::newRow("names in any case")
        << QByteArray("[SETUP]\r\nfreq=30\r\nPREVIEW=0\r\n[web]\r\nport=81\r\n") << 30 << false << 81;
    // The key is looked up within its section, so Port in [FTP] leaves the Web port at 8080.
    QTest::newRow("Port of FTP is not Port of Web")
        << QByteArray("[FTP]\r\nPort=99\r\n") << 10 << true << 8080;
    // The quotes are removed, but the blank inside them stays; " 30" does not read as a number, so
    // Freq stays at 10.
    QTest::newRow("blanks inside quotes") << QByteArray("[Setup]\r\nFreq=' 30'\r\n") << 10 << true << 8080;
    // An empty value counts as absent: all three keys keep their defaults.
    QTest::newRow("empty values") << QByteArray("[Setup]\r\nFreq=\r\nPreview=\r\n[Web]\r\nPort=\r\n") << 10
                                  << true << 8080;
}

void TestSettings::setupValues()
{
    QFETCH(QByteArray, file);
    QFETCH(int, freq);
    QFETCH(bool, preview);
    QFETCH(int, webPort);
    const Settings s = loadBytes(file);
    QCOMPARE(s.Freq, freq);
    QCOMPARE(s.Preview, preview);
    QCOMPARE(s.WebPort, webPort);
}

// The stored bytes are placed under both folder keys. The expected folder shows the rules: a
// trailing slash is added once, an empty value stays empty, quotes are removed, and bytes are read
// as Windows-1252, so 0xE9 becomes é.
void TestSettings::folders_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("folder");
    QTest::newRow("slash added") << QByteArray("/srv/cam") << "/srv/cam/";
    QTest::newRow("slash kept") << QByteArray("/srv/cam/") << "/srv/cam/";
    QTest::newRow("empty: current folder") << QByteArray() << "";
    QTest::newRow("quoted with blanks") << QByteArray("\"/srv/my cam\"") << "/srv/my cam/";
    QTest::newRow("windows-1252") << QByteArray("/srv/cam\xE9ra") << "/srv/caméra/";
}

void TestSettings::folders()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, folder);
    const Settings s = loadBytes("[Setup]\r\nPathCapture=" + stored + "\r\nPathAutoSave=" + stored + "\r\n");
    QCOMPARE(s.PathCapture, folder);
    QCOMPARE(s.PathAutoSave, folder);
}

// LastCheck is stored as the regional date-time text, encoded in Windows-1252; load must read that
// text back to the same QDateTime.
void TestSettings::lastCheck()
{
    const QDateTime when(QDate(2024, 11, 30), QTime(23, 59, 58));
    const QByteArray text = Win1252::encode(RegionalFormat::dateTimeText(when));
    QCOMPARE(loadBytes("[Setup]\r\nLastCheck=" + text + "\r\n").LastCheck, when);

    const QDateTime midnight(QDate(2024, 2, 29), QTime(0, 0));
    const QString midnightText = RegionalFormat::dateTimeText(midnight);
    // In this locale the text of a time of midnight carries no colon, so load must also accept the
    // form without a time part.
    QVERIFY2(!midnightText.contains(u':'), qPrintable(midnightText));
    QCOMPARE(loadBytes("[Setup]\r\nLastCheck=" + Win1252::encode(midnightText) + "\r\n").LastCheck, midnight);

    const Settings unreadable = loadBytes("[Setup]\r\nLastCheck=hier soir\r\n");
    // Text that cannot be read as a date is treated like a missing key: 31 days ago. The 31 to 32
    // day window allows for the moment of the check.
    QVERIFY(unreadable.LastCheck.daysTo(QDateTime::currentDateTime()) >= 31);
    QVERIFY(unreadable.LastCheck.daysTo(QDateTime::currentDateTime()) <= 32);
}

// The window position is kept as text: 12.5 is neither rounded nor rejected, and it is written
// back with the same characters.
void TestSettings::windowPositionKeptAsText()
{
    const Settings s = loadBytes("[Setup]\r\nMain.Left=12.5\r\nMain.Top=-40\r\n");
    QCOMPARE(s.MainLeft, QStringLiteral("12.5"));
    QCOMPARE(s.MainTop, QStringLiteral("-40"));
    // Freq at its default shows that the rest of the file loaded as usual despite the non-integer
    // value.
    QCOMPARE(s.Freq, 10);
    SettingsFile::save(iniPath(), s);
    QVERIFY(fileBytes().contains("\r\nMain.Left=12.5\r\nMain.Top=-40\r\n"));
}

// The Font value reads as family, point size, colour, then style letters. As checked below, "GI"
// gives bold and italic, and "S" gives underline. Empty or non-numeric size and colour fall back
// to 8 and 65535, with Arial as the family.
void TestSettings::corners()
{
    const Settings s = loadBytes("[Text]\r\n"
                                 "HG=%d\r\n"
                                 "HG.Font=Arial,12,255,GI\r\n"
                                 "HG.Fond=$FF0000\r\n"
                                 "HG.Style=1,65280\r\n"
                                 "HD.Font=,,\r\n"
                                 "BG=ombre\r\n"
                                 "BG.Font=Arial,abc,xyz,S\r\n"
                                 "BG.Style=2,0\r\n"
                                 "BD=sans police\r\n"
                                 "BD.Fond=0\r\n"
                                 "BD.Style=3,0\r\n");
    // For this corner, Fond "$FF0000" is hexadecimal, 0xFF0000, and Style "1,65280" means outline
    // with effect colour 65280 = 0x00FF00.
    const TCornerText& hg = s.Corners[HG];
    QCOMPARE(hg.Text, QStringLiteral("%d"));
    QVERIFY(hg.Font.has_value());
    QCOMPARE(hg.Font->family(), QStringLiteral("Arial"));
    QCOMPARE(hg.Font->pointSize(), 12);
    QVERIFY(hg.Font->bold() && hg.Font->italic() && !hg.Font->underline());
    QCOMPARE(hg.FontColor, qint64(255));
    QCOMPARE(hg.BackColor, qint64(0xFF0000));
    QVERIFY(hg.Outline && !hg.Shadow);
    QCOMPARE(hg.EffectColor, qint64(0x00FF00));

    // HD.Font=,, has three empty fields, yet still yields a font, filled from the fallbacks; with
    // no Fond key the background stays at -1.
    const TCornerText& hd = s.Corners[HD];
    QVERIFY(hd.Font.has_value());
    QCOMPARE(hd.Font->family(), QStringLiteral("Arial"));
    QCOMPARE(hd.Font->pointSize(), 8);
    QCOMPARE(hd.FontColor, qint64(65535));
    QCOMPARE(hd.BackColor, qint64(-1));

    const TCornerText& bg = s.Corners[BG];
    QCOMPARE(bg.Font->pointSize(), 8);
    QCOMPARE(bg.FontColor, qint64(65535));
    QVERIFY(bg.Font->underline());
    QVERIFY(bg.Shadow && !bg.Outline);
    QCOMPARE(bg.EffectColor, qint64(0));

    // No Font key means no font. Style "3,0" selects neither outline nor shadow, so the corner is
    // written back as "0,0".
    const TCornerText& bd = s.Corners[BD];
    QVERIFY(!bd.Font.has_value());
    QCOMPARE(bd.BackColor, qint64(0));
    QVERIFY(!bd.Outline && !bd.Shadow);
    QCOMPARE(bd.EffectColor, qint64(0));

    SettingsFile::save(iniPath(), s);
    // The saved file is read back as a plain IniFile, so the raw strings are checked rather than
    // parsed values.
    const IniFile out = [this] {
        IniFile ini;
        ini.load(iniPath());
        return ini;
    }();
    QCOMPARE(out.readString("Text", "HG.Font"), QStringLiteral("Arial,12,255,GI"));
    // A font with no style letters is written with three fields only, without a trailing comma.
    QCOMPARE(out.readString("Text", "HD.Font"), QStringLiteral("Arial,8,65535"));
    QCOMPARE(out.readString("Text", "BG.Font"), QStringLiteral("Arial,8,65535,S"));
    QCOMPARE(out.readString("Text", "BG.Style"), QStringLiteral("2,0"));
    QCOMPARE(out.readString("Text", "BD.Style"), QStringLiteral("0,0"));
    // Colours are written in decimal: 0xFF0000 is written as 16711680.
    QCOMPARE(out.readString("Text", "HG.Fond"), QStringLiteral("16711680"));
}

// A corner with text but no font: the Font key is written empty, and Fond is written as -1
// whatever BackColor holds.
void TestSettings::cornerWithoutFontWritesTransparent()
{
    Settings s = Settings::defaults();
    s.Corners[HD].BackColor = 255;
    s.Corners[HD].Text = QStringLiteral("texte");
    IniFile ini;
    SettingsFile::write(ini, s);
    // The "<missing>" fallback would only appear if the key were absent, so this proves the key is
    // present with an empty value.
    QCOMPARE(ini.readString("Text", "HD.Font", "<missing>"), QString());
    QCOMPARE(ini.readString("Text", "HD.Fond"), QStringLiteral("-1"));
    QCOMPARE(ini.readString("Text", "HD"), QStringLiteral("texte"));
}

// The exact bytes written for the defaults: section order, key order within each section, CRLF
// endings, and an empty line before each section after the first.
void TestSettings::writtenLayout()
{
    Settings s = Settings::defaults();
    // LastCheck is fixed so the expected text can be built with the same formatter that save uses.
    s.LastCheck = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    SettingsFile::save(iniPath(), s);
    // UrlUpdate, PathCapture, PathAutoSave and ShowJPG are absent at their defaults, and the four
    // Style lines follow all the corner groups.
    const QByteArray expected =
        "[Setup]\r\n"
        "Freq=10\r\nJpeg=90\r\nPreview=1\r\nImage=1\r\nVertical=0\r\nAutoHide=0\r\n"
        "UseEnd=0\r\nEndImage=\r\nMain.Left=\r\nMain.Top=\r\nUseLimit=1\r\n"
        "LimitSize=500\r\nAntiFlood=0\r\nShowLog=0\r\n"
        "LastCheck=" +
        Win1252::encode(RegionalFormat::dateTimeText(s.LastCheck)) +
        "\r\n"
        "AutoCheck=3\r\nLangue=\r\nDriver=\r\nArchiveFolder=\r\nArchiveDays=7\r\n"
        "Schedule=0\r\nFrom=07:00\r\nTo=21:00\r\nLatitude=0\r\nLongitude=0\r\nTwilight=30\r\n"
        "\r\n[Text]\r\n"
        "HG=\r\nHG.Font=\r\nHG.Fond=-1\r\n"
        "HD=\r\nHD.Font=\r\nHD.Fond=-1\r\n"
        "BG=\r\nBG.Font=\r\nBG.Fond=-1\r\n"
        "BD=\r\nBD.Font=\r\nBD.Fond=-1\r\n"
        "HG.Style=0,16777215\r\nHD.Style=0,16777215\r\n"
        "BG.Style=0,16777215\r\nBD.Style=0,16777215\r\n"
        "\r\n[FTP]\r\n"
        "Actif=0\r\nHost=\r\nPort=21\r\nUser=\r\nPass=\r\nPath=capture.jpg\r\nPassive=0\r\n"
        "Protocol=FTP\r\nTrustedCert=\r\nSafeReplace=1\r\nArchivePath=\r\n"
        "Endpoint=\r\nRegion=us-east-1\r\nBucket=\r\nPathStyle=1\r\nCacheSeconds=0\r\nPublicRead=0\r\n"
        "TimelapsePath=timelapse/{yyyy}-{MM}-{dd}.mp4\r\n"
        "\r\n[Web]\r\nActif=1\r\nPort=8080\r\nMaxConnections=10000\r\nStreamFps=10\r\n"
        "Https=0\r\nCertificate=\r\nKey=\r\nUsers=\r\nMetrics=1\r\n"
        "\r\n[Timelapse]\r\nActif=0\r\nAt=00:10\r\nFps=25\r\nQuality=23\r\nWidth=0\r\nFolder=\r\nKeep=0\r\n"
        "Upload=0\r\n";
    QCOMPARE(fileBytes(), expected);
}

// Saving, loading and saving again must give the same bytes.
void TestSettings::roundTripSameBytes()
{
    const Settings s = sampleSettings();
    SettingsFile::save(iniPath(), s);
    const QByteArray first = fileBytes();

    Settings loaded;
    SettingsFile::load(iniPath(), loaded);
    // Only lengths are compared here: a sealed password carries a fresh nonce each time it is
    // sealed (see protectedRoundTrip), so the two written forms need not match byte for byte.
    QCOMPARE(written(loaded).size(), written(s).size());
    QCOMPARE(loaded.FtpPass, s.FtpPass);
    QCOMPARE(loaded.LastCheck, s.LastCheck);
    QCOMPARE(loaded.MaxConnections, 250);
    QCOMPARE(loaded.Corners[BD].Font->family(), QStringLiteral("Liberation Serif"));

    // The unchanged password keeps its stored sealed form, which is why this second save can match
    // the first exactly.
    SettingsFile::save(iniPath(), loaded);
    QCOMPARE(fileBytes(), first);
}

void TestSettings::fullFileRewrittenUnchanged()
{
    // Every kind of key, none at its default, with a hand-written folder and ShowJPG, a comment and
    // a section of someone else's: loaded and saved with nothing changed, not one byte moves.
    const QString sealed = PasswordVault::protect(QStringLiteral("Sésame"));
    // The password is sealed here with the current key, so load can open it, and the sealed text
    // is inserted into the file as Latin-1 bytes.
    const QByteArray file =
        "; r\xE9glages\r\n"
        "[Setup]\r\n"
        "Freq=25\r\nJpeg=75\r\nPreview=0\r\nImage=1\r\nVertical=1\r\nAutoHide=1\r\nUseEnd=1\r\n"
        "EndImage=/images/hors ligne \xE9.jpg\r\nMain.Left=-12\r\nMain.Top=40\r\nUseLimit=0\r\n"
        "LimitSize=200\r\nAntiFlood=1\r\nShowLog=1\r\nUrlUpdate=http://127.0.0.1:9/versions.php\r\n"
        "LastCheck=" +
        Win1252::encode(RegionalFormat::dateTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))) +
        "\r\n"
        "AutoCheck=1\r\nLangue=US\r\nPathCapture=/srv/cam\r\nShowJPG=0\r\nDriver=Motif de test\r\n"
        "ArchiveFolder=/srv/timelapse/\r\nArchiveDays=30\r\n"
        "Schedule=1\r\nFrom=6:30\r\nTo=22:15\r\nLatitude=-33.8688\r\nLongitude=151.2093\r\nTwilight=45\r\n"
        "\r\n[Text]\r\n"
        "HG=%d %t\r\nHG.Font=Arial,14,255,G\r\nHG.Fond=0\r\n"
        "HD=\r\nHD.Font=\r\nHD.Fond=-1\r\n"
        "BG=ombre\r\nBG.Font=Liberation Serif,9,65535,B\r\nBG.Fond=-1\r\n"
        "BD=Pixamoor\r\nBD.Font=Arial,8,16711680,IS\r\nBD.Fond=16777215\r\n"
        "HG.Style=1,0\r\nHD.Style=0,16777215\r\nBG.Style=2,8421504\r\nBD.Style=0,16777215\r\n"
        "\r\n[FTP]\r\n"
        "Actif=1\r\nHost=ftp.example\r\nPort=2121\r\nUser=bob\r\nPass=" +
        sealed.toLatin1() +
        "\r\nPath=www/cam.jpg\r\nPassive=1\r\nProtocol=SFTP\r\n"
        "TrustedCert=AA:94:AE:EF:17:52:24:C5:93:D6:70:48:B9:DE:4E:E0:AF:38:80:1C:74:EF:EF:A2:5E:9B:6F:14:55:"
        "70:1C:15\r\n"
        "SafeReplace=0\r\nArchivePath=archive/%d/%t.jpg\r\n"
        "Endpoint=https://s3.example:9000/store\r\nRegion=eu-west-3\r\nBucket=webcam\r\nPathStyle=0\r\n"
        "CacheSeconds=45\r\nPublicRead=1\r\nTimelapsePath=films/{yyyy}{MM}{dd}.mp4\r\n"
        "\r\n[Web]\r\nActif=0\r\nPort=8081\r\nMaxConnections=250\r\nStreamFps=0\r\n"
        "Https=2\r\nCertificate=/etc/cam/cert.pem\r\nKey=/etc/cam/key.pem\r\n"
        "Users=anne:$y$j9T$3sdgLHEL5GN3umZHIneK70$EPClO1klm5mc.iTSLOf2moZOLfVDiwe/J5kQexywrn8 bob:$1$s$x\r\n"
        "Metrics=0\r\n"
        "\r\n[Other]\r\nKey=value\r\n"
        "\r\n[Camera]\r\nHD Pro Webcam=1280x720\r\n"
        "\r\n[Timelapse]\r\nActif=1\r\nAt=23:55\r\nFps=60\r\nQuality=18\r\nWidth=1280\r\n"
        "Folder=/srv/films\r\nKeep=90\r\nUpload=1\r\n";
    writeFile(file);
    Settings s;
    // An empty problem list shows that every value in the file is in range, so nothing is replaced
    // with a default before saving.
    QCOMPARE(SettingsFile::load(iniPath(), s), QList<SettingsFile::Problem>());
    QCOMPARE(s.FtpPass, QStringLiteral("Sésame"));
    QCOMPARE(s.cameraSize(QStringLiteral("HD Pro Webcam")), QSize(1280, 720));
    SettingsFile::save(iniPath(), s);
    // Byte equality covers the comment, the foreign [Other] section, PathCapture without a slash,
    // "From=6:30" and the [Camera] section, all kept as read.
    QCOMPARE(fileBytes(), file);
}

// Each row stores one key alone in its section, then gives the value the file must hold after a
// save, and whether load reports a problem.
void TestSettings::valuesCheckedAtLoad_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("kept"); // as the file holds it once saved again
    QTest::addColumn<bool>("reported");

    // Rows are built from Latin-1 C strings, so the section, name and stored value read the same
    // as the bytes written to the file.
    const auto row = [](const char* tag, const char* section, const char* name, const char* stored,
                        const char* kept, bool reported) {
        QTest::newRow(tag) << QString::fromLatin1(section) << QString::fromLatin1(name) << QByteArray(stored)
                           << QString::fromLatin1(kept) << reported;
    };
    // Keys of our own: a value they cannot take gets the default, and is told once.
    row("StreamFps far too high", "Web", "StreamFps", "1000000", "10", true);
    // Worked limits: 60 is the highest StreamFps accepted, so 61 falls back to the default of 10
    // and is reported.
    row("StreamFps just too high", "Web", "StreamFps", "61", "10", true);
    row("StreamFps negative", "Web", "StreamFps", "-1", "10", true);
    row("StreamFps a word", "Web", "StreamFps", "abc", "10", true);
    row("StreamFps empty", "Web", "StreamFps", "", "10", true);
    row("StreamFps off", "Web", "StreamFps", "0", "0", false);
    row("StreamFps highest", "Web", "StreamFps", "60", "60", false);
    // Hexadecimal is accepted for checked keys too: 0x1E gives 30, and 30 is the value written
    // back.
    row("StreamFps in hexadecimal", "Web", "StreamFps", "0x1E", "30", false);
    row("MaxConnections zero", "Web", "MaxConnections", "0", "10000", true);
    row("MaxConnections negative", "Web", "MaxConnections", "-1", "10000", true);
    row("MaxConnections one", "Web", "MaxConnections", "1", "1", false);
    row("Https beyond HTTPS only", "Web", "Https", "3", "0", true);
    row("Https negative", "Web", "Https", "-1", "0", true);
    row("Https only", "Web", "Https", "2", "2", false);
    row("Protocol unknown", "FTP", "Protocol", "GOPHER", "FTP", true);
    // Protocol names match in any case, and the spelling read is the spelling written back.
    row("Protocol in small letters", "FTP", "Protocol", "sftp", "sftp", false);
    row("SafeReplace a word", "FTP", "SafeReplace", "yes", "1", true);
    row("SafeReplace off", "FTP", "SafeReplace", "0", "0", false);
    row("Protocol S3", "FTP", "Protocol", "S3", "S3", false);
    row("Protocol WebDAV in small letters", "FTP", "Protocol", "webdav", "webdav", false);
    row("CacheSeconds negative", "FTP", "CacheSeconds", "-1", "0", true);
    // 31536001 is one more than 365 × 86400, so the highest CacheSeconds accepted is a year of
    // seconds.
    row("CacheSeconds beyond a year", "FTP", "CacheSeconds", "31536001", "0", true);
    row("CacheSeconds a day", "FTP", "CacheSeconds", "86400", "86400", false);
    row("PathStyle a word", "FTP", "PathStyle", "no", "1", true);
    row("PublicRead on", "FTP", "PublicRead", "1", "1", false);
    row("Metrics a word", "Web", "Metrics", "maybe", "1", true);
    row("Metrics off", "Web", "Metrics", "0", "0", false);
    row("ArchiveDays negative", "Setup", "ArchiveDays", "-3", "7", true);
    // 36501 is rejected, while 0 below is kept.
    row("ArchiveDays beyond a century", "Setup", "ArchiveDays", "36501", "7", true);
    row("ArchiveDays always", "Setup", "ArchiveDays", "0", "0", false);
    row("Schedule unknown", "Setup", "Schedule", "3", "0", true);
    row("Schedule negative", "Setup", "Schedule", "-1", "0", true);
    row("Schedule between", "Setup", "Schedule", "2", "2", false);
    row("From past the day", "Setup", "From", "24:00", "07:00", true);
    row("From without minutes", "Setup", "From", "7", "07:00", true);
    row("From one-digit hour", "Setup", "From", "7:30", "7:30", false);
    row("To a word", "Setup", "To", "midi", "21:00", true);
    row("To minutes past the hour", "Setup", "To", "20:60", "21:00", true);
    row("To last minute", "Setup", "To", "23:59", "23:59", false);
    row("Latitude beyond the pole", "Setup", "Latitude", "90.5", "0", true);
    // A comma is rejected as the decimal sign even though the regional locale here is French:
    // coordinates are read only with a point and without an exponent.
    row("Latitude with a comma", "Setup", "Latitude", "48,8566", "0", true);
    row("Latitude with an exponent", "Setup", "Latitude", "1e1", "0", true);
    row("Latitude south", "Setup", "Latitude", "-33.8688", "-33.8688", false);
    row("Latitude the pole", "Setup", "Latitude", "-90", "-90", false);
    row("Longitude beyond the date line", "Setup", "Longitude", "-180.01", "0", true);
    row("Longitude east", "Setup", "Longitude", "151.2093", "151.2093", false);
    row("Longitude empty", "Setup", "Longitude", "", "0", true);
    row("Twilight over three hours", "Setup", "Twilight", "181", "30", true);
    row("Twilight none", "Setup", "Twilight", "0", "0", false);
    row("Timelapse Fps zero", "Timelapse", "Fps", "0", "25", true);
    row("Timelapse Fps highest", "Timelapse", "Fps", "120", "120", false);
    row("Timelapse Quality past x264's", "Timelapse", "Quality", "52", "23", true);
    row("Timelapse Width negative", "Timelapse", "Width", "-640", "0", true);
    row("Timelapse Keep a word", "Timelapse", "Keep", "week", "0", true);
    // The original keys read as they always did: no range, no report.
    row("Freq a word", "Setup", "Freq", "abc", "10", false);
    // A key read without range checks keeps whatever number it held: Jpeg 150 is neither reported
    // nor clamped.
    row("Jpeg above 100", "Setup", "Jpeg", "150", "150", false);
    row("Port of Web above the controls", "Web", "Port", "70000", "70000", false);
    row("AutoCheck unknown", "Setup", "AutoCheck", "7", "7", false);
    row("Preview a word", "Setup", "Preview", "true", "1", false);
}

// Writes a file holding just the row's key and compares the problem list exactly: none, or one
// entry made of the "[Section] Name" label, the stored text and the value kept.
void TestSettings::valuesCheckedAtLoad()
{
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);
    QFETCH(QString, kept);
    QFETCH(bool, reported);
    writeFile("[" + section.toLatin1() + "]\r\n" + name.toLatin1() + "=" + stored + "\r\n");
    Settings s;
    const QList<SettingsFile::Problem> problems = SettingsFile::load(iniPath(), s);
    const QList<SettingsFile::Problem> expected =
        reported
            ? QList<SettingsFile::Problem>{{"[" + section + "] " + name, QString::fromLatin1(stored), kept}}
            : QList<SettingsFile::Problem>();
    QCOMPARE(problems, expected);

    // What was kept is what the program uses and writes back.
    SettingsFile::save(iniPath(), s);
    IniFile out;
    out.load(iniPath());
    QCOMPARE(out.readString(section, name), kept);
    Settings again;
    // Reloading the saved file must report nothing, so any value put in place of a rejected one is
    // itself valid.
    QCOMPARE(SettingsFile::load(iniPath(), again), QList<SettingsFile::Problem>());
}

namespace {
// One overload per field type found in SettingsTable rows; each gives a value that differs from
// the one passed in, so the settings no longer compare equal.
void changeValue(int& v)
{
    ++v;
}
void changeValue(bool& v)
{
    v = !v;
}
void changeValue(QString& v)
{
    v += u'x';
}
void changeValue(QDateTime& v)
{
    v = v.addSecs(1);
}
// Flipping one corner's Shadow is enough to make the whole corner array differ.
void changeValue(std::array<TCornerText, 4>& v)
{
    v[BG].Shadow = !v[BG].Shadow;
}
void changeValue(QMap<QString, QSize>& v)
{
    // The map changes unless "Autre" already maps to 1×1.
    v.insert(QStringLiteral("Autre"), QSize(1, 1));
}
} // namespace

// For every table row, only that row's field is changed, and SettingsKeys::between must name that
// row and no other. Together the names, in table order, must equal SettingsKeys::all().
void TestSettings::eachKeyIsItsOwnChange()
{
    const Settings base = sampleSettings();
    // Identical settings must give an empty difference, otherwise every per-row check below would
    // fail for another reason.
    QVERIFY(SettingsKeys::between(base, base).isEmpty());
    QStringList every;
    for (const SettingRow& row : SettingsTable::rows()) {
        Settings changed = base;
        // row.field is a variant of member pointers, and visit picks the changeValue overload that
        // matches the member's type.
        std::visit([&changed](auto field) { changeValue(changed.*field); }, row.field);
        QVERIFY(!(changed == base));
        const SettingsKeys keys = SettingsKeys::between(base, changed);
        QCOMPARE(keys.names(), QStringList{row.displayName()});
        QVERIFY(keys.contains(row.field));
        every << row.displayName();
    }
    // QStringList equality is ordered, so this also checks that all() lists the keys in table
    // order.
    QCOMPARE(SettingsKeys::all().names(), every);

    // A password that could not be opened belongs to its key.
    Settings unopened = base;
    // FtpPassUnopened has no table row of its own, yet a change to it is reported under "[FTP]
    // Pass" and touches only the FTP section.
    unopened.FtpPassUnopened = QStringLiteral("$PXS1$AAAA");
    QCOMPARE(SettingsKeys::between(base, unopened).names(), QStringList{QStringLiteral("[FTP] Pass")});
    QVERIFY(SettingsKeys::between(base, unopened).touchesSection("FTP"));
    QVERIFY(!SettingsKeys::between(base, unopened).touchesSection("Web"));
}

// Save rewrites the file in place: the lines read keep their spacing and quotes, unknown keys and
// sections stay, missing keys are added at the end of their section, and missing sections go after
// the existing ones.
void TestSettings::handWrittenKeysSurvive()
{
    const QByteArray handWritten = "; r\xE9glages\r\n"
                                   "[Setup]\r\n"
                                   "PathCapture = /srv/cam\r\n"
                                   "Freq=30\r\n"
                                   "PathAutoSave='/srv/photos/'\r\n"
                                   "ShowJPG=0\r\n"
                                   "Extra=keep\r\n"
                                   "\r\n"
                                   "[Other]\r\n"
                                   "Key=value\r\n";
    const Settings s = loadBytes(handWritten);
    QCOMPARE(s.PathCapture, QStringLiteral("/srv/cam/"));
    QCOMPARE(s.PathAutoSave, QStringLiteral("/srv/photos/"));
    QCOMPARE(s.ShowJPG, false);
    SettingsFile::save(iniPath(), s);
    const QByteArray out = fileBytes();
    // Jpeg=90 follows Extra=keep: the keys the file lacked are appended after the lines it already
    // had.
    QVERIFY(out.startsWith("; r\xE9glages\r\n[Setup]\r\nPathCapture = /srv/cam\r\nFreq=30\r\n"
                           "PathAutoSave='/srv/photos/'\r\nShowJPG=0\r\nExtra=keep\r\nJpeg=90\r\n"));
    // [Text], missing from the file, is placed after the foreign [Other] section.
    QVERIFY(out.contains("\r\n\r\n[Other]\r\nKey=value\r\n\r\n[Text]\r\n"));

    Settings again;
    SettingsFile::load(iniPath(), again);
    QCOMPARE(again.PathCapture, s.PathCapture);
    QCOMPARE(again.PathAutoSave, s.PathAutoSave);
    QCOMPARE(again.ShowJPG, false);
}

// Only an exact match with the built-in URL is left out of the file; a URL differing only in
// letter case counts as another address and is written.
void TestSettings::updateUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("kept");
    QTest::newRow("built-in") << Settings::builtInUpdateUrl() << false;
    QTest::newRow("other case") << Settings::builtInUpdateUrl().toUpper() << true;
    QTest::newRow("other address") << QStringLiteral("http://127.0.0.1:8000/v.php") << true;
}

void TestSettings::updateUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, kept);
    const Settings s = loadBytes("[Setup]\r\nUrlUpdate=" + Win1252::encode(url) + "\r\nFreq=20\r\n");
    QCOMPARE(s.UrlUpdate, url);
    SettingsFile::save(iniPath(), s);
    IniFile out;
    out.load(iniPath());
    QCOMPARE(out.hasKey("Setup", "UrlUpdate"), kept);
    if (kept)
        QCOMPARE(out.readString("Setup", "UrlUpdate"), url);
    // Freq is checked so that leaving UrlUpdate out is known not to drop the rest of the section.
    QCOMPARE(out.readInteger("Setup", "Freq", 0), 20);
}

// The stored forms accepted for Pass: plain text, trimmed and unquoted; an older form made of "*"
// and Base64 of the Windows-1252 bytes; and the sealed form with the $PXS1$ marker. A malformed
// older or sealed value gives an empty password.
void TestSettings::password_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("password");
    const QByteArray old = Base64::encode(Win1252::encode(QStringLiteral("mot-dé-passe"))).toLatin1();
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("plain") << QByteArray("secret") << "secret";
    QTest::newRow("plain with blanks and quotes") << QByteArray(" \"se cret\" ") << "se cret";
    QTest::newRow("older encoded") << QByteArray("*" + old) << "mot-dé-passe";
    QTest::newRow("older encoded, invalid") << QByteArray("*c2VjcmV0!") << "";
    // Seven characters after the star, not a multiple of four, so the value is rejected.
    QTest::newRow("older encoded, bad length") << QByteArray("*c2VjcmV") << "";
    QTest::newRow("star alone") << QByteArray("*") << "";
    QTest::newRow("marker with garbage") << QByteArray("$PXS1$not base64") << "";
    QTest::newRow("marker, too short") << QByteArray("$PXS1$AAAA") << "";
}

// After load, the test saves and inspects the raw Pass value: empty stays empty, anything else is
// written sealed and must appear neither in clear nor in its stored form.
void TestSettings::password()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, password);
    const Settings s = loadBytes("[FTP]\r\nPass=" + stored + "\r\n");
    QCOMPARE(s.FtpPass, password);

    // Written back sealed, never in clear.
    SettingsFile::save(iniPath(), s);
    IniFile out;
    out.load(iniPath());
    const QString sealed = out.readString("FTP", "Pass", "<missing>");
    // Rows whose stored value could not be read load as empty, so they too expect an empty Pass.
    if (password.isEmpty()) {
        QCOMPARE(sealed, QString());
    } else {
        QVERIFY(sealed.startsWith(QStringLiteral("$PXS1$")));
        QVERIFY(!fileBytes().contains(Win1252::encode(password)));
        QVERIFY(!fileBytes().contains(stored));
    }
    Settings again;
    SettingsFile::load(iniPath(), again);
    // Reloading the sealed form must give back the same clear text.
    QCOMPARE(again.FtpPass, password);
}

// Covers the vault directly (seal, open, nonce, key file location, size and mode), then its use
// through the settings file.
void TestSettings::protectedRoundTrip()
{
    const QString clear = QStringLiteral("p@ss wörd ✓");
    const QString sealed = PasswordVault::protect(clear);
    QVERIFY(sealed.startsWith(QStringLiteral("$PXS1$")));
    QVERIFY(!sealed.contains(QStringLiteral("p@ss")));
    QCOMPARE(PasswordVault::reveal(sealed), clear);
    // A fresh nonce every time.
    QVERIFY(PasswordVault::protect(clear) != sealed);

    const QFileInfo key(PasswordVault::keyFilePath());
    QCOMPARE(key.absoluteFilePath(), m_data.path() + "/pixamoor/pixamoor.key");
    // The key file holds 32 bytes.
    QCOMPARE(key.size(), 32);
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(key.absoluteFilePath()).constData(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    QCOMPARE(st.st_mode & 0777, 0600u);

    Settings s = Settings::defaults();
    s.FtpPass = clear;
    SettingsFile::save(iniPath(), s);
    QVERIFY(!fileBytes().contains("p@ss"));
    // The clear text is looked for in the file both as Windows-1252 and as UTF-8 bytes, since
    // either could be the way the file stores it.
    QVERIFY(!fileBytes().contains(Win1252::encode(clear)));
    QVERIFY(!fileBytes().contains(clear.toUtf8()));
    Settings loaded;
    SettingsFile::load(iniPath(), loaded);
    QCOMPARE(loaded.FtpPass, clear);

    // A changed password is sealed anew; an unchanged one keeps its stored form.
    const QByteArray before = fileBytes();
    SettingsFile::save(iniPath(), loaded);
    QCOMPARE(fileBytes(), before);
    loaded.FtpPass = QStringLiteral("autre");
    SettingsFile::save(iniPath(), loaded);
    QVERIFY(fileBytes() != before);
    SettingsFile::load(iniPath(), s);
    QCOMPARE(s.FtpPass, QStringLiteral("autre"));
}

// A sealed password that no longer opens loads as empty, and the other keys still load.
void TestSettings::protectedValueUnreadable()
{
    Settings s = Settings::defaults();
    s.FtpPass = QStringLiteral("secret");
    SettingsFile::save(iniPath(), s);
    const QByteArray saved = fileBytes();

    // One character of the box changed: it no longer opens.
    QByteArray tampered = saved;
    // "Pass=$PXS1$" is 11 characters long, so +20 lands 9 characters into the sealed text after
    // the marker. Swapping A and B guarantees the character really changes.
    const qsizetype at = tampered.indexOf("Pass=$PXS1$") + 20;
    tampered[at] = tampered.at(at) == 'A' ? 'B' : 'A';
    QCOMPARE(loadBytes(tampered).FtpPass, QString());

    // The key file lost: the stored password cannot be read, and no new key is made by reading.
    const QString keyPath = PasswordVault::keyFilePath();
    // The key file is moved aside rather than deleted, so it can be put back at the end of the
    // test.
    QVERIFY(QFile::rename(keyPath, keyPath + ".saved"));
    const Settings lost = loadBytes(saved);
    QCOMPARE(lost.FtpPass, QString());
    // Reading with no key file must not create one; only sealing does.
    QVERIFY(!QFile::exists(keyPath));
    QCOMPARE(lost.Freq, 10);
    QVERIFY(QFile::rename(keyPath + ".saved", keyPath));
    QCOMPARE(loadBytes(saved).FtpPass, QStringLiteral("secret"));
}

// A key file of the wrong length cannot open anything; the next seal replaces it with a new
// 32-byte key and opens its own result. Values sealed with the old key stay unreadable.
void TestSettings::damagedKeyReplaced()
{
    const QString keyPath = PasswordVault::keyFilePath();
    const QString sealed = PasswordVault::protect(QStringLiteral("x"));
    {
        QFile f(keyPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("short");
    }
    QCOMPARE(PasswordVault::reveal(sealed), QString());
    const QString resealed = PasswordVault::protect(QStringLiteral("y"));
    QCOMPARE(QFileInfo(keyPath).size(), 32);
    QCOMPARE(PasswordVault::reveal(resealed), QStringLiteral("y"));
}

// A key file that other users can read is made private again at its first use, and said once.
void TestSettings::looseKeyMadePrivate()
{
    const QString keyPath = PasswordVault::keyFilePath();
    const QByteArray native = QFile::encodeName(keyPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(keyPath).absolutePath());
    QVERIFY(QDir(QFileInfo(keyPath).absolutePath()).removeRecursively());
    const QString sealed = PasswordVault::protect(QStringLiteral("secret"));
    struct stat st
    {
    };
    // The folder the vault made is private too.
    QCOMPARE(::stat(folder.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // tightenKeyFile returns true only when a loose mode is waiting to be reported; with a freshly
    // made key it has nothing to report.
    QVERIFY(!PasswordVault::tightenKeyFile());

    QCOMPARE(::chmod(native.constData(), 0644), 0);
    // reveal tightens a 0644 key back to 0600 while reading it; the following tightenKeyFile
    // reports that change once, then returns false.
    QCOMPARE(PasswordVault::reveal(sealed), QStringLiteral("secret"));
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QVERIFY(PasswordVault::tightenKeyFile());
    QVERIFY(!PasswordVault::tightenKeyFile());

    // Found at start, before any read of the key.
    QCOMPARE(::chmod(native.constData(), 0640), 0);
    QVERIFY(PasswordVault::tightenKeyFile());
    QCOMPARE(::stat(native.constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(PasswordVault::reveal(sealed), QStringLiteral("secret"));
}

// A sealed password whose key is missing is kept as it was: it is not lost on save, it opens again
// once the key returns, and a new password typed in the meantime replaces it.
void TestSettings::unopenablePasswordKept()
{
    Settings s = Settings::defaults();
    s.FtpPass = QStringLiteral("secret");
    SettingsFile::save(iniPath(), s);
    const QByteArray saved = fileBytes();
    const QString keyPath = PasswordVault::keyFilePath();
    QVERIFY(QFile::rename(keyPath, keyPath + ".other"));

    // Without its key the password cannot be opened: it goes back to the file as it was.
    Settings lost;
    SettingsFile::load(iniPath(), lost);
    QCOMPARE(lost.FtpPass, QString());
    // The sealed text is kept in FtpPassUnopened, which is what lets save write it back unchanged.
    QVERIFY(PasswordVault::isSealed(lost.FtpPassUnopened));
    SettingsFile::save(iniPath(), lost);
    QCOMPARE(fileBytes(), saved);

    // Once the key is back, it opens again.
    QFile::remove(keyPath);
    QVERIFY(QFile::rename(keyPath + ".other", keyPath));
    SettingsFile::load(iniPath(), s);
    QCOMPARE(s.FtpPass, QStringLiteral("secret"));
    QVERIFY(s.FtpPassUnopened.isEmpty());

    // A password typed meanwhile replaces it, sealed with a new key.
    QVERIFY(QFile::rename(keyPath, keyPath + ".other"));
    SettingsFile::load(iniPath(), lost);
    lost.FtpPass = QStringLiteral("nouveau");
    // With the original key away, saving a new password makes a new key file; the file changes,
    // and reloading opens it with that new key.
    SettingsFile::save(iniPath(), lost);
    QVERIFY(fileBytes() != saved);
    SettingsFile::load(iniPath(), s);
    QCOMPARE(s.FtpPass, QStringLiteral("nouveau"));
    // The original key is put back, so later tests run with the key they started with.
    QFile::remove(keyPath);
    QVERIFY(QFile::rename(keyPath + ".other", keyPath));
}

// Freq is written back as the decimal value read; the hexadecimal form is not kept. The large rows
// must come back unchanged.
void TestSettings::freqWrittenAsRead_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("freq");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("0") << QByteArray("0") << 0 << QByteArray("0");
    QTest::newRow("-5") << QByteArray("-5") << -5 << QByteArray("-5");
    QTest::newRow("30") << QByteArray("30") << 30 << QByteArray("30");
    QTest::newRow("0x1E") << QByteArray("0x1E") << 30 << QByteArray("30");
    QTest::newRow("2147484") << QByteArray("2147484") << 2147484 << QByteArray("2147484");
    QTest::newRow("4294968") << QByteArray("4294968") << 4294968 << QByteArray("4294968");
}

// The file starts with [Setup] and Freq in both forms, so checking the prefix checks the value
// written.
void TestSettings::freqWrittenAsRead()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, freq);
    QFETCH(QByteArray, written);
    const Settings s = loadBytes("[Setup]\r\nFreq=" + stored + "\r\n");
    QCOMPARE(s.Freq, freq);
    SettingsFile::save(iniPath(), s);
    QVERIFY2(fileBytes().startsWith("[Setup]\r\nFreq=" + written + "\r\n"), fileBytes().constData());
}

// Under a locale whose regional date text is not stored, save writes LastCheck in a fixed numeric
// form that load reads under any locale.
void TestSettings::lastCheckWhereRegionalTextCannotBeStored()
{
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("ja_JP")));
    Settings s = Settings::defaults();
    s.LastCheck = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 30));
    SettingsFile::save(iniPath(), s);
    const QByteArray afterSave = fileBytes();
    Settings back;
    SettingsFile::load(iniPath(), back);
    // The French locale is restored before any check, so a failing check cannot leave the Japanese
    // locale in place for later tests.
    RegionalFormat::setLocaleForTests(QLocale(QStringLiteral("fr_FR")));
    QVERIFY2(afterSave.contains("\r\nLastCheck=2026-12-16 00:00:30\r\n"), afterSave.constData());
    QCOMPARE(back.LastCheck, s.LastCheck);
    // Read back under another locale too: the fixed form does not depend on it.
    SettingsFile::load(iniPath(), back);
    QCOMPARE(back.LastCheck, s.LastCheck);
}

// [Camera] maps a device name to a width×height. Names are matched in any case and blanks around
// "x" are allowed. A value without "x", or a size of 0x0, gives an invalid size, as does an
// unknown name.
void TestSettings::cameraSection()
{
    const QByteArray four =
        "[Setup]\r\nFreq=10\r\n[Text]\r\nHG=%d\r\n[FTP]\r\nHost=h\r\n[Web]\r\nPort=81\r\n";
    Settings s =
        loadBytes(four + "[Camera]\r\nHD Pro Webcam=1280x720\r\nMire de test Pixamoor = 640 x 480\r\n"
                         "Vieille=12\r\nVide=0x0\r\n");
    QCOMPARE(s.cameraSize(QStringLiteral("hd pro webcam")), QSize(1280, 720));
    QCOMPARE(s.cameraSize(QStringLiteral("Mire de test Pixamoor")), QSize(640, 480));
    QVERIFY(!s.cameraSize(QStringLiteral("Vieille")).isValid());
    QVERIFY(!s.cameraSize(QStringLiteral("Vide")).isValid());
    QVERIFY(!s.cameraSize(QStringLiteral("Autre")).isValid());

    // One key per camera whatever its spelling; a name the file cannot hold is not kept.
    s.setCameraSize(QStringLiteral("HD PRO WEBCAM"), QSize(640, 360));
    s.setCameraSize(QStringLiteral("a=b"), QSize(320, 240));
    SettingsFile::save(iniPath(), s);
    Settings back;
    SettingsFile::load(iniPath(), back);
    // Of the four entries read, the two invalid ones are not kept, and "a=b" is refused because a
    // key cannot contain '='; that leaves 2.
    QCOMPARE(back.CameraSizes.size(), 2);
    QCOMPARE(back.cameraSize(QStringLiteral("HD Pro Webcam")), QSize(640, 360));
    QVERIFY(fileBytes().contains("\r\nHD Pro Webcam=640x360\r\n"));

    // The section comes after the four others and before the timelapse's, which a file without
    // cameras writes the same.
    Settings none = s;
    none.CameraSizes.clear();
    IniFile with;
    IniFile without;
    SettingsFile::write(with, s);
    SettingsFile::write(without, none);
    const QByteArray withBytes = with.toBytes();
    const QByteArray withoutBytes = without.toBytes();
    // The cameras' section must sit just before [Timelapse]: both files share the part before it
    // and the part from it on, and the extra bytes in the middle contain [Camera].
    const qsizetype timelapse = withoutBytes.indexOf("\r\n[Timelapse]\r\n");
    QVERIFY(timelapse > 0);
    QVERIFY(withBytes.startsWith(withoutBytes.left(timelapse)));
    QVERIFY(withBytes.endsWith(withoutBytes.mid(timelapse)));
    QVERIFY(withBytes.mid(timelapse, withBytes.size() - withoutBytes.size()).contains("[Camera]\r\n"));
    QVERIFY(!withoutBytes.contains("[Camera]"));
}

// A folder created at the settings path makes the file impossible to read.
void TestSettings::unreadableFileGivesError()
{
    // A folder in place of the file: it exists but cannot be read, and must not be replaced.
    QVERIFY(QDir().mkpath(iniPath()));
    Settings s = sampleSettings();
    // load throws PixError, yet leaves s at the defaults: Freq is 10 where the sample had 25.
    QVERIFY_THROWS_EXCEPTION(PixError, SettingsFile::load(iniPath(), s));
    QCOMPARE(s.Freq, 10); // the defaults, usable
    // save throws too, and the folder is still there afterwards.
    QVERIFY_THROWS_EXCEPTION(PixError, SettingsFile::save(iniPath(), sampleSettings()));
    QVERIFY(QFileInfo(iniPath()).isDir());
    QVERIFY(QDir().rmdir(iniPath()));
}

// Saving under a path whose parent is a plain file must throw, with an error text that names the
// file and does not contain the password, and leave that file untouched.
void TestSettings::unwritableFolder()
{
    // A plain file where the folder should be: nothing can be written there, even by root.
    const QString notAFolder = m_home.filePath("not-a-folder");
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    try {
        SettingsFile::save(notAFolder + "/pixamoor.ini", sampleSettings());
        QFAIL("save did not throw");
    } catch (const PixError& e) {
        QVERIFY2(ErrorText(e).contains("pixamoor.ini"), qPrintable(ErrorText(e)));
        QVERIFY(!ErrorText(e).contains(QStringLiteral("Sésame")));
    }
    QCOMPARE(contents(notAFolder), QByteArray("old"));
}

// A plain file named like the vault's folder stops the key folder from being made, so sealing
// fails and save must throw before touching the settings file.
void TestSettings::keyStoreFailureKeepsOldFile()
{
    writeFile("[Setup]\r\nFreq=42\r\n");
    const QByteArray old = fileBytes();
    // The key store's folder cannot be made: sealing fails before anything is written.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    {
        QFile f(other.filePath("pixamoor"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_DATA_HOME", other.path().toUtf8());
    Settings s = Settings::defaults();
    s.FtpPass = QStringLiteral("Sésame");
    // The flag, rather than QVERIFY_THROWS_EXCEPTION, lets the catch block check the error text
    // and lets XDG_DATA_HOME be restored before anything can fail.
    bool threw = false;
    try {
        SettingsFile::save(iniPath(), s);
    } catch (const PixError& e) {
        threw = true;
        QVERIFY(!ErrorText(e).contains(QStringLiteral("Sésame")));
    }
    // Restored before the checks, so a failure here cannot send later tests to the other key
    // folder.
    qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    QVERIFY(threw);
    QCOMPARE(fileBytes(), old);
}

// Builds a main() without a GUI application that runs every private slot; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
