#include "PublisherParts.h"
#include "Sandbox.h"
#include "TestMain.h"
#include "app/CaptureCycle.h"
#include "app/Publisher.h"
#include "history/HistoryLog.h"
#include "imaging/CornerDrawing.h"
#include "imaging/JpegCodec.h"
#include "imaging/TestPatternDevice.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "model/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// Under the English interface no error the program can raise reads French, neither in a box nor
// in the history nor on standard error; under French the same errors read French throughout.
class TestErrorTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyRaisedTextHasItsLines();
    void everyErrorOfTheSourceIsKnown();
    void realFaults_data();
    void realFaults();
    void systemTextsFollowTheLanguage();
    void standardErrorOfTheProgram();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {
constexpr int kTimeout = 30000 * PIXAMOOR_TEST_SLOWDOWN;

// Words and signs only French has, as a whole word (letter case ignored).
const QRegularExpression kFrench(
    QStringLiteral("[àâçéèêëîïôûùüœ«»]|\\b(le|la|les|du|des|une|aucun|aucune|impossible|fichier|dossier|"
                   "lire|police|caméra|introuvable|vide|taille|prise|charge|serveur|erreur|inconnue|"
                   "pas|est|ou|sur|non|périphérique|chiffrement|indisponible|choisie|refusée)\\b"),
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

QString frenchIn(const QString& text)
{
    const QRegularExpressionMatch m = kFrench.match(text);
    return m.hasMatch() ? m.captured() : QString();
}

QString filled(QString text)
{
    return text.replace(QStringLiteral("%1"), QStringLiteral("/tmp/w/x.jpg"))
        .replace(QStringLiteral("%2"), QStringLiteral("Permission denied"));
}

// The texts raised with PixError in the program's sources, each literal as written.
QStringList raisedInSources()
{
    static const QRegularExpression raise(
        QStringLiteral("PixError\\(\\s*QStringLiteral\\(((?:\\s*\"(?:[^\"\\\\]|\\\\.)*\")+)\\s*\\)"));
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList out;
    QDirIterator it(QStringLiteral(PIXAMOOR_TESTS_DIR "/../src"), {QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(f.readAll());
        for (auto m = raise.globalMatch(source); m.hasNext();) {
            QString text;
            for (auto part = literal.globalMatch(m.next().captured(1)); part.hasNext();)
                text += part.next().captured(1);
            text.replace(QStringLiteral("\\r"), QStringLiteral("\r"))
                .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                .replace(QStringLiteral("\\\""), QStringLiteral("\""));
            out << text;
        }
    }
    return out;
}

bool isKnown(const QString& line)
{
    for (const QString& known : ProgramErrorTexts())
        if (known == line)
            return true;
    return false;
}
} // namespace

void TestErrorTexts::initTestCase()
{
    LoadLanguageTable(QStringLiteral("US"));
}

void TestErrorTexts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("PIXAMOOR_HOME", m_dir->path().toUtf8());
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    ProgramFolder::reset();
    LoadLanguageTable(QStringLiteral("US"));
}

void TestErrorTexts::cleanup()
{
    m_dir.reset();
    LoadLanguageTable(QStringLiteral("US"));
}

// Each text the program raises has its line in both tables: English reads no French, French
// keeps what the text carries, the system's text in French.
void TestErrorTexts::everyRaisedTextHasItsLines()
{
    const QStringList texts = ProgramErrorTexts();
    QVERIFY(texts.size() > 20);
    for (const QString& text : texts) {
        const QString raised = filled(text);
        LoadLanguageTable(QStringLiteral("US"));
        const QString english = LocalizedError(raised);
        QVERIFY2(frenchIn(english).isEmpty(), qPrintable(english));
        if (frenchIn(raised).isEmpty())
            continue; // raised in English already (beside its French line)
        QVERIFY2(english != raised, qPrintable(raised));
        // French: what it carries, the system's text in French too.
        LoadLanguageTable(QStringLiteral("FR"));
        const QString french = LocalizedError(raised);
        QVERIFY2(!french.contains(QStringLiteral("Permission denied")), qPrintable(french));
        if (text.contains(QStringLiteral("%1")))
            QVERIFY2(french.contains(QStringLiteral("/tmp/w/x.jpg")), qPrintable(french));
        if (text.contains(QStringLiteral("%2")) && !text.contains(QStringLiteral("%2)")))
            QVERIFY2(french.contains(Msg(QStringLiteral("SysDenied"))), qPrintable(french));
    }
}

// No error text of the source is missing from the list above: a new one without its lines fails.
void TestErrorTexts::everyErrorOfTheSourceIsKnown()
{
    const QStringList raised = raisedInSources();
    QVERIFY2(raised.size() > 30, qPrintable(QString::number(raised.size())));
    for (const QString& text : raised) {
        // A text built around the system's own one ("%1 : %2" of a device) carries no words.
        if (frenchIn(text).isEmpty() && !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3}"))))
            continue;
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            QVERIFY2(isKnown(line), qPrintable(line));
    }
}

void TestErrorTexts::realFaults_data()
{
    QTest::addColumn<std::function<void(const QString&)>>("fault"); // given a scratch folder

    QTest::newRow("settings file that is a folder")
        << std::function<void(const QString&)>([](const QString& dir) {
               QDir().mkpath(dir + QStringLiteral("/pixamoor.ini"));
               Settings s = Settings::defaults();
               SettingsFile::load(dir + QStringLiteral("/pixamoor.ini"), s);
           });
    QTest::newRow("file in a missing folder") << std::function<void(const QString&)>(
        [](const QString& dir) { AtomicFile::write(dir + QStringLiteral("/missing/file.txt"), "x"); });
    QTest::newRow("not a JPEG") << std::function<void(const QString&)>(
        [](const QString&) { JpegCodec::decode("not a JPEG at all"); });
    QTest::newRow("empty JPEG") << std::function<void(const QString&)>(
        [](const QString&) { JpegCodec::decode(QByteArray()); });
    QTest::newRow("empty picture") << std::function<void(const QString&)>(
        [](const QString&) { JpegCodec::encode(QImage(), 90); });
    QTest::newRow("missing JPEG") << std::function<void(const QString&)>(
        [](const QString& dir) { JpegCodec::decodeFile(dir + QStringLiteral("/none.jpg")); });
    QTest::newRow("corner without font") << std::function<void(const QString&)>([](const QString&) {
        CornerTexts corners;
        corners[HD].Text = QStringLiteral("Bonjour");
        QImage picture(64, 48, QImage::Format_RGB32);
        DrawCornerTexts(picture, corners);
    });
    QTest::newRow("unreadable capture bitmap") << std::function<void(const QString&)>([](const QString& dir) {
        QFile f(dir + QStringLiteral("/Capture1.bmp"));
        if (f.open(QIODevice::WriteOnly))
            f.write("BM broken");
        f.close();
        QImage target;
        DrawCornerTexts(target, f.fileName(), CornerTexts{}, QSize(10, 10));
    });
    QTest::newRow("frame size") << std::function<void(const QString&)>(
        [](const QString&) { TestPatternDevice().setFrameSize(QSize(123, 45)); });
    QTest::newRow("language table") << std::function<void(const QString&)>(
        [](const QString&) { LoadLanguageTable(QStringLiteral("XX")); });
    const auto publisherFault = [](std::function<void(Publisher&)> step) {
        return std::function<void(const QString&)>([step](const QString&) {
            Services services;
            services.drivers = [] {
                return QList<DriverEntry>{
                    {TestPatternDevice::description(), [] { return std::make_unique<TestPatternDevice>(); }}};
            };
            HistoryLog history;
            history.setFilePath(QDir::temp().filePath(QStringLiteral("tst_error_texts.log")));
            Publisher pub(history, services);
            pub.createFolders();
            step(pub);
        });
    };
    QTest::newRow("no driver there") << publisherFault([](Publisher& pub) { pub.connectDriver(7); });
    QTest::newRow("no offline picture") << publisherFault([](Publisher& pub) {
        Settings s = pub.settings();
        s.EndImage.clear();
        pub.applySettings(s);
        cycleOf(pub).ShowOfflinePicture();
    });
    QTest::newRow("offline bitmap unreadable") << publisherFault([](Publisher& pub) {
        Settings s = pub.settings();
        s.EndImage = QStringLiteral("absent.bmp");
        pub.applySettings(s);
        cycleOf(pub).ShowOfflinePicture();
    });
    QTest::newRow("web port in use") << publisherFault([](Publisher& pub) {
        QTcpServer holder;
        holder.listen(QHostAddress::Any, 0);
        QFile ini(SettingsFile::defaultPath());
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Setup]\r\nAutoCheck=0\r\n[Web]\r\nActif=1\r\nPort=%1\r\n")
                          .arg(holder.serverPort())
                          .toLatin1());
        ini.close();
        pub.loadSettings();
        pub.connectDriver(0);
        // Reported, not thrown: the report and the status line it leaves.
        QString reported;
        QObject::connect(&pub, &Publisher::error, [&reported](const QString& text) { reported = text; });
        pub.startWeb();
        if (!reported.isEmpty())
            throw PixError(reported + QStringLiteral("\r\n") + pub.webStatus());
    });
}

// Real faults of the core, raised as they come, then read as the English interface shows them.
void TestErrorTexts::realFaults()
{
    QFETCH(std::function<void(const QString&)>, fault);
    QString raised;
    try {
        fault(m_dir->path());
    } catch (const std::exception& e) {
        raised = PixError::textOf(e);
    }
    QVERIFY2(!raised.isEmpty(), "the fault raised no error");
    LoadLanguageTable(QStringLiteral("US"));
    const QString shown = LocalizedError(raised);
    QVERIFY2(frenchIn(shown).isEmpty(),
             qPrintable(QStringLiteral("\"%1\" in: %2").arg(frenchIn(shown), shown)));
}

// The system's texts our lines carry read in the interface's language; other lines stay as they are.
void TestErrorTexts::systemTextsFollowTheLanguage()
{
    const QString raised =
        QStringLiteral("Impossible d'écrire le fichier /a/b.log : No space left on device");
    LoadLanguageTable(QStringLiteral("FR"));
    QCOMPARE(LocalizedError(raised),
             QStringLiteral("Impossible d'écrire le fichier /a/b.log : Plus de place sur le disque"));
    LoadLanguageTable(QStringLiteral("US"));
    QCOMPARE(LocalizedError(raised),
             QStringLiteral("Cannot write the file /a/b.log: No space left on device"));
    // Not one of our lines: the system text stays.
    QCOMPARE(LocalizedError(QStringLiteral("No space left on device")),
             QStringLiteral("No space left on device"));
    for (const QString& text : SystemErrorTexts())
        QVERIFY2(frenchIn(text).isEmpty(), qPrintable(text));
    // An error raised in two languages reads once, in the interface's.
    const QString both =
        QStringLiteral("Table de langue \"XX\" introuvable (tables disponibles : FR, US).\r\n"
                       "Language table \"XX\" not found (available tables: FR, US).");
    QCOMPARE(LocalizedError(both),
             QStringLiteral("Language table \"XX\" not found (available tables: FR, US)."));
    LoadLanguageTable(QStringLiteral("FR"));
    QCOMPARE(LocalizedError(both),
             QStringLiteral("Table de langue \"XX\" introuvable (tables disponibles : FR, US)."));
}

// The program started in English where its settings and history files cannot be written (folders
// stand in their place) says so on standard error in English only.
void TestErrorTexts::standardErrorOfTheProgram()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString home = sandbox.home();
    QVERIFY(QDir().mkpath(home + QStringLiteral("/pixamoor.log")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/pixamoor.ini.d")));
    {
        QFile ini(home + QStringLiteral("/pixamoor.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Setup]\r\nAutoCheck=0\r\n[Web]\r\nActif=0\r\n[FTP]\r\nActif=0\r\n");
    }
    QProcess program;
    program.setProcessEnvironment(sandbox.environment(QStringLiteral("home"), QStringLiteral("fr_FR.UTF-8")));
    program.start(QStringLiteral(PIXAMOOR_EXECUTABLE), {QStringLiteral("-US")});
    QVERIFY(program.waitForStarted(kTimeout));
    // The settings file becomes a folder once read: its save at exit fails.
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    while (!err.contains("pixamoor.log") && clock.elapsed() < kTimeout &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        err += program.readAllStandardError();
    }
    QVERIFY(QFile::remove(home + QStringLiteral("/pixamoor.ini")));
    QVERIFY(QDir().rename(home + QStringLiteral("/pixamoor.ini.d"), home + QStringLiteral("/pixamoor.ini")));
    program.terminate();
    QVERIFY(program.waitForFinished(kTimeout));
    err += program.readAllStandardError();
    const QString text = QString::fromLocal8Bit(err);
    QVERIFY2(text.contains(QStringLiteral("pixamoor.log")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("pixamoor.ini")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Cannot")), qPrintable(text));
    QVERIFY2(frenchIn(text).isEmpty(), qPrintable(QStringLiteral("\"%1\" in: %2").arg(frenchIn(text), text)));
}

PIXAMOOR_TEST_MAIN(TestErrorTexts)
#include "tst_error_texts.moc"
