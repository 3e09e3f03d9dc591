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
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

// Errors read in the interface's language wherever they are shown: each key an error can carry
// has its line in both tables, system causes follow the language, others' words stay as they
// are, and real faults of the program read no French under the English interface.
class TestErrorTexts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyKeyHasItsLines();
    void rendered_data();
    void rendered();
    void withoutTable();
    void fileCauses_data();
    void fileCauses();
    void realFaults_data();
    void realFaults();
    void standardErrorOfTheProgram();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

Q_DECLARE_METATYPE(PixError)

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

// The placeholders of a message line, in order ("%s%d").
QString placeholders(const QString& line)
{
    static const QRegularExpression directive(QStringLiteral("%-?\\d*(?:\\.\\d*)?([sd])"));
    QString out;
    for (auto m = directive.globalMatch(QString(line).remove(QStringLiteral("%%"))); m.hasNext();)
        out += m.next().captured(1);
    return out;
}

// Runs a fault; the text of what it raised, as the active table has it (empty when nothing was).
using Fault = std::function<QString(const QString&)>;
Fault raising(std::function<void(const QString&)> step)
{
    return [step](const QString& dir) {
        try {
            step(dir);
        } catch (const std::exception& e) {
            return ErrorText(e);
        }
        return QString();
    };
}
} // namespace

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

// Each key an error can carry has its line in both built-in tables, with the same placeholders.
void TestErrorTexts::everyKeyHasItsLines()
{
    const std::shared_ptr<const LanguageTable> fr = BuiltInLanguageTable(QStringLiteral("FR"));
    const std::shared_ptr<const LanguageTable> us = BuiltInLanguageTable(QStringLiteral("US"));
    QVERIFY(fr && us);
    const QStringList keys = ErrorMessageKeys();
    QVERIFY(keys.contains(QStringLiteral("ErrOpenFile")) && keys.contains(QStringLiteral("SysDenied")));
    for (const QString& key : keys) {
        const QString french = fr->value(QStringLiteral("Messages.") + key);
        const QString english = us->value(QStringLiteral("Messages.") + key);
        QVERIFY2(!french.isEmpty(), qPrintable(QStringLiteral("FR ") + key));
        QVERIFY2(!english.isEmpty(), qPrintable(QStringLiteral("US ") + key));
        QVERIFY2(frenchIn(english).isEmpty(), qPrintable(key + QStringLiteral(": ") + english));
        QVERIFY2(placeholders(french) == placeholders(english), qPrintable(key));
    }
}

void TestErrorTexts::rendered_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<PixError>("error");
    QTest::addColumn<QString>("shown");

    const PixError open(ErrorKey::OpenFile, {QStringLiteral("/tmp/fin.jpg"), ErrorArg::system(ENOENT)});
    QTest::newRow("US open, system cause")
        << "US" << open << "Cannot open the file /tmp/fin.jpg: No such file or directory";
    QTest::newRow("FR open, system cause")
        << "FR" << open << "Impossible d'ouvrir le fichier /tmp/fin.jpg : Fichier ou dossier introuvable";
    // A cause the tables do not name stays in the system's words.
    const PixError io(ErrorKey::WriteFile, {QStringLiteral("/a/b.log"), ErrorArg::system(EIO)});
    QTest::newRow("FR cause without a line") << "FR" << io
                                             << QStringLiteral("Impossible d'écrire le fichier /a/b.log : ") +
                                                    QString::fromLocal8Bit(strerror(EIO));
    // The port's cause as the listener reported it, told by its errno.
    const PixError port(ErrorKey::WebPort,
                        {QStringLiteral("8080"), ErrorArg::system(EADDRINUSE, QStringLiteral("bind: busy"))});
    QTest::newRow("US web port") << "US" << port
                                 << "Cannot start the web server on port 8080: Address already in use";
    QTest::newRow("FR web port")
        << "FR" << port << "Impossible d'activer le serveur Web sur le port 8080 : Adresse déjà utilisée";
    // A library's own words travel as they are, in either language.
    const PixError jpeg(ErrorKey::BadJpeg, {QStringLiteral("Not a JPEG file: starts with 0x6e 0x6f")});
    QTest::newRow("US library text") << "US" << jpeg
                                     << "Invalid JPEG picture: Not a JPEG file: starts with 0x6e 0x6f";
    QTest::newRow("FR library text") << "FR" << jpeg
                                     << "Image JPEG invalide : Not a JPEG file: starts with 0x6e 0x6f";
    QTest::newRow("FR words alone") << "FR"
                                    << PixError(ErrorKey::Text,
                                                {QStringLiteral("Premature end of JPEG file")})
                                    << "Premature end of JPEG file";
    // A device's failure keeps the system's words it always had.
    QTest::newRow("FR device") << "FR"
                               << PixError(ErrorKey::Device, {QStringLiteral("/dev/video0"),
                                                              QStringLiteral("Permission denied")})
                               << "/dev/video0 : Permission denied";
    const PixError font(ErrorKey::NoFont, {QStringLiteral("HD "), QStringLiteral("Bonjour")});
    QTest::newRow("US two arguments") << "US" << font << "No font is set for the HD text \"Bonjour\"";
    QTest::newRow("FR two arguments")
        << "FR" << font << "Aucune police n'est définie pour le texte HD « Bonjour »";
    QTest::newRow("US no argument") << "US" << PixError(ErrorKey::Driver)
                                    << "Incompatible driver, or driver error";
    // A table's failure raised while another table is active reads once, in its language.
    const PixError table(ErrorKey::NoTable, {QStringLiteral("XX"), QStringLiteral("FR, US")});
    QTest::newRow("US no table") << "US" << table
                                 << "Language table \"XX\" not found (available tables: FR, US).";
}

void TestErrorTexts::rendered()
{
    QFETCH(QString, code);
    QFETCH(PixError, error);
    QFETCH(QString, shown);
    LoadLanguageTable(code);
    QCOMPARE(ErrorText(error), shown);
    // The history's one line, in the same language.
    QCOMPARE(ErrorHistoryText(QStringLiteral(" VFW : "), error),
             Msg(QStringLiteral("Erreur")) + QStringLiteral(" VFW : ") + shown);
}

// Without a table (a hand-edited language that does not exist) errors read as they always have:
// in French, the system's words untranslated, and a table's own failure in both languages.
void TestErrorTexts::withoutTable()
{
    SetActiveLanguageTable(nullptr);
    QCOMPARE(
        ErrorText(PixError(ErrorKey::ReadFile, {QStringLiteral("/a b/c.ini"), ErrorArg::system(EACCES)})),
        QStringLiteral("Impossible de lire le fichier /a b/c.ini : Permission denied"));
    QCOMPARE(ErrorText(PixError(ErrorKey::NoTable, {QStringLiteral("DE"), QStringLiteral("FR, US")})),
             QStringLiteral("Table de langue \"DE\" introuvable (tables disponibles : FR, US).\r\n"
                            "Language table \"DE\" not found (available tables: FR, US)."));
    QCOMPARE(ErrorHistoryText(QStringLiteral(" : "), PixError(ErrorKey::EmptyTable, {QStringLiteral("DE")})),
             QStringLiteral("Erreur : Table de langue \"DE\" vide.¶ Language table \"DE\" is empty."));
    try {
        LoadLanguageTable(QStringLiteral("DE"));
        QFAIL("no such table");
    } catch (const PixError& e) {
        QCOMPARE(e.key(), ErrorKey::NoTable);
        QVERIFY(!e.args().isEmpty());
        QCOMPARE(e.args().first().text(), QStringLiteral("DE"));
    }
}

// A failed Qt file call gives its cause by errno, so the cause follows the language.
void TestErrorTexts::fileCauses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << "none/file.txt" << ENOENT;
    QTest::newRow("folder") << "folder" << EISDIR;
    QTest::newRow("under a file") << "plain/file.txt" << ENOTDIR;
}

void TestErrorTexts::fileCauses()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("folder")));
    QFile plain(m_dir->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile file(m_dir->filePath(name));
    QVERIFY(!file.open(QIODevice::ReadOnly));
    const ErrorArg cause = ErrorArg::of(file);
    QCOMPARE(cause.systemCode(), code);
    QCOMPARE(cause.text(), file.errorString());
}

void TestErrorTexts::realFaults_data()
{
    QTest::addColumn<Fault>("fault"); // given a scratch folder

    QTest::newRow("settings file that is a folder") << raising([](const QString& dir) {
        QDir().mkpath(dir + QStringLiteral("/pixamoor.ini"));
        Settings s = Settings::defaults();
        SettingsFile::load(dir + QStringLiteral("/pixamoor.ini"), s);
    });
    QTest::newRow("file in a missing folder") << raising(
        [](const QString& dir) { AtomicFile::write(dir + QStringLiteral("/missing/file.txt"), "x"); });
    QTest::newRow("not a JPEG") << raising([](const QString&) { JpegCodec::decode("not a JPEG at all"); });
    QTest::newRow("empty JPEG") << raising([](const QString&) { JpegCodec::decode(QByteArray()); });
    QTest::newRow("empty picture") << raising([](const QString&) { JpegCodec::encode(QImage(), 90); });
    QTest::newRow("missing JPEG") << raising(
        [](const QString& dir) { JpegCodec::decodeFile(dir + QStringLiteral("/none.jpg")); });
    QTest::newRow("corner without font") << raising([](const QString&) {
        CornerTexts corners;
        corners[HD].Text = QStringLiteral("Bonjour");
        QImage picture(64, 48, QImage::Format_RGB32);
        DrawCornerTexts(picture, corners);
    });
    QTest::newRow("unreadable capture bitmap") << raising([](const QString& dir) {
        QFile f(dir + QStringLiteral("/Capture1.bmp"));
        if (f.open(QIODevice::WriteOnly))
            f.write("BM broken");
        f.close();
        QImage target;
        DrawCornerTexts(target, f.fileName(), CornerTexts{}, QSize(10, 10));
    });
    QTest::newRow("frame size") << raising(
        [](const QString&) { TestPatternDevice().setFrameSize(QSize(123, 45)); });
    QTest::newRow("language table") << raising(
        [](const QString&) { LoadLanguageTable(QStringLiteral("XX")); });
    // A step returns what the publisher reported rather than threw, if anything.
    const auto publisherFault = [](std::function<QString(Publisher&)> step) {
        return Fault([step](const QString&) {
            Services services;
            services.drivers = [] {
                return QList<DriverEntry>{
                    {TestPatternDevice::description(), [] { return std::make_unique<TestPatternDevice>(); }}};
            };
            HistoryLog history;
            history.setFilePath(QDir::temp().filePath(QStringLiteral("tst_error_texts.log")));
            Publisher pub(history, services);
            pub.createFolders();
            try {
                return step(pub);
            } catch (const std::exception& e) {
                return ErrorText(e);
            }
        });
    };
    QTest::newRow("no driver there") << publisherFault([](Publisher& pub) {
        pub.connectDriver(7);
        return QString();
    });
    QTest::newRow("no offline picture") << publisherFault([](Publisher& pub) {
        Settings s = pub.settings();
        s.EndImage.clear();
        pub.applySettings(s);
        cycleOf(pub).ShowOfflinePicture();
        return QString();
    });
    QTest::newRow("offline bitmap unreadable") << publisherFault([](Publisher& pub) {
        Settings s = pub.settings();
        s.EndImage = QStringLiteral("absent.bmp");
        pub.applySettings(s);
        cycleOf(pub).ShowOfflinePicture();
        return QString();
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
        return reported.isEmpty() ? QString() : reported + QStringLiteral("\r\n") + pub.webStatus();
    });
}

// Real faults of the core, raised as they come, read as the English interface shows them.
void TestErrorTexts::realFaults()
{
    QFETCH(Fault, fault);
    const QString shown = fault(m_dir->path());
    QVERIFY2(!shown.isEmpty(), "the fault raised no error");
    QVERIFY2(frenchIn(shown).isEmpty(),
             qPrintable(QStringLiteral("\"%1\" in: %2").arg(frenchIn(shown), shown)));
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
