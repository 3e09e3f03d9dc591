// The windows' texts written as language-table lines, and the files the program writes when it
// is started with -unlocalize.

#include "ActiveTable.h"
#include "ChildProcess.h"
#include "FreePort.h"
#include "ReadAll.h"
#include "Sandbox.h"
#include "TestMain.h"
#include "app/gui/Actions.h"
#include "history/HistoryLog.h"
#include "history/gui/TfrmLog.h"
#include "imaging/gui/ColorButton.h"
#include "intl/Language.h"
#include "intl/gui/ExportForm.h"
#include "intl/gui/TranslateForm.h"
#include "platform/SingleInstance.h"
#include "platform/Win1252.h"
#include "prefs/gui/FilenameEdit.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

namespace {
// Bounds each wait on the started program (start, the single-instance answer, the finish after a
// kill), stretched by the build's slowdown factor.
constexpr int kTimeout = 20000 * PIXAMOOR_TEST_SLOWDOWN;

// Listed in the same order as the window names in programWritesSixFiles, which pair kFiles[i] with
// windows[i]; the test sorts a copy before comparing it with the folder listing.
const QStringList kFiles = {"Local-Main.txt",   "Local-Texte.txt",   "Local-Log.txt",
                            "Local-Source.txt", "Local-Options.txt", "Local-About.txt"};

// The object name becomes the key after "frmTest." in the exported line, so every component whose
// line is checked must be made through here with the name the expected lines use.
template <typename T, typename Parent> T* make(Parent* parent, const char* name)
{
    auto* object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// One component of each kind, in this creation order, with the line each one writes.
std::unique_ptr<QWidget> fixtureWindow()
{
    // Components that carry no text (lblEmpty, panBare, the separator N1, mnuLinked, mnuBarTitle,
    // tbLinked, Timer1) have no entry in kFixtureLines, so the comparison also proves that they
    // write nothing.
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("frmTest"));
    form->setWindowTitle(QStringLiteral("Titre\r\nsecond"));

    make<QLabel>(form.get(), "lblText")->setText(QStringLiteral("Texte"));
    make<QLabel>(form.get(), "lblEmpty");
    // Both "\r\n" and a lone "\n" turn into "|" in the line, and the tooltip follows the text
    // after "~", giving "Un|Deux|Trois~A|B|C".
    auto* breaks = make<QLabel>(form.get(), "lblBreaks");
    breaks->setText(QStringLiteral("Un\r\nDeux\nTrois"));
    breaks->setToolTip(QStringLiteral("A\r\nB\nC"));
    auto* ok = make<QPushButton>(form.get(), "btnOK");
    ok->setText(QStringLiteral("&OK"));
    ok->setToolTip(QStringLiteral("Valider"));
    make<QLineEdit>(form.get(), "edName")->setToolTip(QStringLiteral("Astuce"));
    // Only a tooltip is set here, yet the expected line is "M|N|O" with no leading "~", unlike
    // edName's "~Astuce".
    make<QPlainTextEdit>(form.get(), "memo")->setToolTip(QStringLiteral("M\r\nN\nO"));
    make<QFrame>(form.get(), "panBare");
    // The panel's tooltip is its line's only field; panBare, with no tooltip, writes no line.
    make<QFrame>(form.get(), "panHint")->setToolTip(QStringLiteral("Panneau"));

    // Header labels are joined with "~"; the second list adds its tooltip as a third field.
    auto* list = make<QTreeWidget>(form.get(), "Liste");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Message")});
    auto* hinted = make<QTreeWidget>(form.get(), "ListeHint");
    hinted->setRootIsDecorated(false);
    hinted->setHeaderLabels({QStringLiteral("Un"), QStringLiteral("Deux")});
    hinted->setToolTip(QStringLiteral("Astuce liste"));

    auto* tabs = make<QTabWidget>(form.get(), "Onglet");
    // The tab's text is written under the page's name (frmTest.pgOne), not under the tab widget's.
    tabs->addTab(make<QWidget>(tabs, "pgOne"), QStringLiteral("Premier"));

    auto* menu = make<QMenu>(form.get(), "mnu");
    menu->setTitle(QStringLiteral("Menu"));
    auto* item = menu->addAction(QStringLiteral("&Article"));
    item->setObjectName(QStringLiteral("mnuItem"));
    item->setStatusTip(QStringLiteral("Astuce article"));
    menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    auto* view = menu->addAction(QStringLiteral("Vue d'une action"));
    view->setObjectName(QStringLiteral("mnuLinked"));
    // No line is expected for this action, so an action marked linkedAction is left out of the
    // export.
    view->setProperty("linkedAction", true);

    // A menu bar's title is no component; its entries are.
    auto* bar = make<QMenuBar>(form.get(), "mnuBar");
    QMenu* barMenu = bar->addMenu(QStringLiteral("&Fichier"));
    barMenu->setObjectName(QStringLiteral("mnuBarTitle"));
    barMenu->addAction(QStringLiteral("&Ouvrir"))->setObjectName(QStringLiteral("mnuBarItem"));

    // Its line holds text, category, an empty tooltip field and the shortcut:
    // "&Aller~&Menu~~Ctrl+P"; the tool button that shows it writes no line of its own.
    auto* action = make<QAction>(form.get(), "actKey");
    action->setText(QStringLiteral("&Aller"));
    action->setProperty("category", QStringLiteral("&Menu"));
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    form->addAction(action);
    make<QToolButton>(form.get(), "tbLinked")->setDefaultAction(action);

    // Fields are the custom caption, the emptied tooltip, the default caption and the drag-bar
    // hint, which is why the expected line has "~~" after the first field.
    auto* color = make<ColorButton>(form.get(), "jvColor");
    color->setCustomColorCaption(QStringLiteral("Autres couleurs..."));
    color->setToolTip(QString());
    color->setDefaultColorCaption(QStringLiteral("Automatique"));
    color->setDragBarHint(QStringLiteral("Tirer pour rendre flottant"));
    auto* file = make<FilenameEdit>(form.get(), "jvFin");
    file->setDialogTitle(QStringLiteral("Ouvrir"));
    file->setToolTip(QString());
    // The "|" separators of the filter come out as "¤", since "|" already stands for a line break
    // inside a table line.
    file->setFilter(QStringLiteral(
        "Fichier image JPEG (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Tous (*.jpg;*.bmp)|*.jpg;*.bmp"));
    make<QTimer>(form.get(), "Timer1");
    return form;
}

// Expected in the creation order of fixtureWindow, starting with the window's own line.
const QStringList kFixtureLines = {
    QStringLiteral("frmTest=Titre|second"),
    QStringLiteral("frmTest.lblText=Texte"),
    QStringLiteral("frmTest.lblBreaks=Un|Deux|Trois~A|B|C"),
    QStringLiteral("frmTest.btnOK=&OK~Valider"),
    QStringLiteral("frmTest.edName=~Astuce"),
    QStringLiteral("frmTest.memo=M|N|O"),
    QStringLiteral("frmTest.panHint=Panneau"),
    QStringLiteral("frmTest.Liste=Date~Message"),
    QStringLiteral("frmTest.ListeHint=Un~Deux~Astuce liste"),
    QStringLiteral("frmTest.pgOne=Premier"),
    QStringLiteral("frmTest.mnu=Menu"),
    QStringLiteral("frmTest.mnuItem=&Article~Astuce article"),
    QStringLiteral("frmTest.mnuBarItem=&Ouvrir"),
    QStringLiteral("frmTest.actKey=&Aller~&Menu~~Ctrl+P"),
    QStringLiteral("frmTest.jvColor=Autres couleurs...~~Automatique~Tirer pour rendre flottant"),
    QString::fromUtf8("frmTest.jvFin=Ouvrir~~Fichier image JPEG (*.jpg)¤*.jpg¤Bitmaps (*.bmp)¤*.bmp¤"
                      "Tous (*.jpg;*.bmp)¤*.jpg;*.bmp"),
};

// Builds the main window's actions on a bare window named frmPixamoor, so their exported keys
// match the program's main window.
std::unique_ptr<QWidget> actionWindow()
{
    auto form = std::make_unique<QWidget>();
    form->setObjectName(QStringLiteral("frmPixamoor"));
    form->setWindowTitle(QStringLiteral("Pixamoor"));
    Actions::create(form.get());
    return form;
}

// The key is everything before the first "="; the dotted prefix keeps keys of any other window
// whose name merely starts with frmPixamoor out.
QStringList mainWindowLines(const LanguageTable& table)
{
    QStringList out;
    for (const QString& line : table.lines()) {
        const QString key = line.section(u'=', 0, 0);
        if (key == QLatin1String("frmPixamoor") || key.startsWith(QLatin1String("frmPixamoor.")))
            out << line;
    }
    return out;
}

// The real program, started headless in its own program folder, with `folder` as current folder.
class Program
{
public:
    // The settings file is written before the start so that the program reads the chosen port on
    // launch.
    Program(const Sandbox& sandbox, const QString& folder, const QStringList& arguments, const QString& lang)
        : m_home(sandbox.home())
    {
        // A free web port of its own, not the default one, so that runs side by side never meet.
        QVERIFY(QDir().mkpath(m_home));
        QFile ini(m_home + QStringLiteral("/pixamoor.ini"));
        QVERIFY2(ini.open(QIODevice::WriteOnly), qPrintable(ini.errorString()));
        ini.write("[Web]\r\nPort=" + QByteArray::number(freePort()) + "\r\n");
        ini.close();
        // The locale string decides the language the program picks when no language switch is
        // given.
        m_process.setProcessEnvironment(sandbox.environment(QStringLiteral("home"), lang));
        // The -unlocalize files land in this folder, which is where the tests look for them.
        m_process.setWorkingDirectory(folder);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral(PIXAMOOR_EXECUTABLE), arguments);
        m_process.waitForStarted(kTimeout);
    }
    // Kills a program still running so that no process outlives its test case.
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeout);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The event loop answers a second start: the first show's handler has run by then.
    bool waitUntilRunning()
    {
        // Probes the same program folder as the started process; an answer means its event loop is
        // running.
        SingleInstance probe(m_home);
        QElapsedTimer clock;
        clock.start();
        // Stops early when the process has exited, returning false instead of waiting out the
        // whole timeout.
        while (m_process.state() == QProcess::Running && clock.elapsed() < kTimeout) {
            if (probe.activateRunning(1000) == SingleInstance::Reply::Answered)
                return true;
            // Lets the test's own events run between probes.
            QTest::qWait(50);
        }
        return false;
    }

private:
    QString m_home;
    QProcess m_process;
};
} // namespace

class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void componentLines();
    void actionLines();
    void historyColumns();
    void fileBytes();
    void unwritableFile();
    void roundTrip();
    void programWritesSixFiles_data();
    void programWritesSixFiles();
    void nothingWithoutSwitch();
};

void TestExport::componentLines()
{
    const auto form = fixtureWindow();
    // Compares the whole list, so order, extra lines and missing lines all fail.
    QCOMPARE(ExportLines(form.get()), kFixtureLines);

    // the window line is written even when the caption is empty
    QWidget bare;
    bare.setObjectName(QStringLiteral("frmBare"));
    QCOMPARE(ExportLines(&bare), QStringList{QStringLiteral("frmBare=")});
}

void TestExport::actionLines()
{
    // Each action line reads text~category~tooltip~shortcut; actSource has neither tooltip nor
    // shortcut, so its line ends after the category.
    const auto form = actionWindow();
    const QStringList lines = ExportLines(form.get());
    QVERIFY(lines.contains(QString::fromUtf8(
        "frmPixamoor.actPreview=Activer le &direct~&Affichage~Activer le direct|(en désactivé envoie "
        "l'image de fin)~F8")));
    QVERIFY(lines.contains(QStringLiteral("frmPixamoor.actSource=&Source...~&Image")));
    QVERIFY(lines.contains(QStringLiteral("frmPixamoor.actLog=Historique...~&Affichage~Historique~F4")));

    // translation changes the menu title an action keeps, not its design category
    const ActiveTable english({QStringLiteral("frmPixamoor.actSource=&Source...~&Picture"),
                               QStringLiteral("frmPixamoor.actLog=History...~&View")});
    TranslateForm(form.get());
    const QStringList after = ExportLines(form.get());
    QVERIFY(after.contains(QStringLiteral("frmPixamoor.actSource=&Source...~&Image")));
    QVERIFY(after.contains(QStringLiteral("frmPixamoor.actLog=History...~&Affichage")));
}

void TestExport::historyColumns()
{
    HistoryLog history;
    TfrmLog log(history);
    // The history window writes its three column headers in one line, the third being the
    // supplement column.
    QVERIFY(ExportLines(&log).contains(QString::fromUtf8("frmLog.Liste=Date et Heure~Message~Complément")));
}

void TestExport::fileBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Local-Test.txt"));
    // An empty file is left in place first, so a passing comparison shows the export replaced it
    // rather than adding to it.
    QVERIFY(QFile(path).open(QIODevice::WriteOnly)); // an older file is replaced
    QWidget form;
    form.setObjectName(QStringLiteral("frmTest"));
    form.setWindowTitle(QString::fromUtf8("Préférences"));
    auto* file = make<FilenameEdit>(&form, "jvFin");
    file->setDialogTitle(QStringLiteral("Ouvrir"));
    file->setToolTip(QString());
    file->setFilter(QStringLiteral("A (*.a)|*.a"));
    auto* label = make<QLabel>(&form, "lblText");
    label->setText(QStringLiteral("Un\r\nDeux\nTrois"));

    QVERIFY(ExportForm(&form, path));
    // Bytes are Windows-1252 with CRLF ends: "é" is 0xE9 and "¤" is 0xA4; lines follow creation
    // order, window line first.
    QCOMPARE(readAll(path), QByteArray("frmTest=Pr\xe9"
                                       "f\xe9rences\r\n"
                                       "frmTest.jvFin=Ouvrir~~A (*.a)\xa4*.a\r\n"
                                       "frmTest.lblText=Un|Deux|Trois\r\n"));
}

void TestExport::unwritableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QWidget form;
    form.setObjectName(QStringLiteral("frmTest"));
    // A missing folder, a folder standing at the file's path and a null form each return false;
    // the folder is left as it was and no file appears for the null form.
    QVERIFY(!ExportForm(&form, dir.filePath(QStringLiteral("missing/Local-Test.txt"))));
    QVERIFY(!ExportForm(&form, dir.path())); // a folder in the file's place
    QVERIFY(QFileInfo(dir.path()).isDir());
    QVERIFY(!ExportForm(nullptr, dir.filePath(QStringLiteral("Local-None.txt"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Local-None.txt"))));
}

// A table made of the exported lines gives back every text after another language was applied.
void TestExport::roundTrip()
{
    const auto fixture = fixtureWindow();
    const auto actions = actionWindow();
    HistoryLog history;
    TfrmLog log(history);
    const QList<QWidget*> windows{fixture.get(), actions.get(), &log};
    QStringList exported;
    for (QWidget* window : windows)
        exported += ExportLines(window);

    // Every exported key gets the same six-field value, so every field any component reads is
    // overwritten; "F2" fills the shortcut position with a valid key.
    QStringList other;
    for (const QString& line : exported) {
        const QString key = line.section(u'=', 0, 0);
        other << key + QStringLiteral("=X~Y~Z~F2~W~V");
    }
    {
        const ActiveTable scrambled(other);
        for (QWidget* window : windows)
            TranslateForm(window);
    }
    // Shows the scrambled table really changed the actions, so the later equality is not trivially
    // true.
    QVERIFY(ExportLines(actions.get()) != ExportLines(actionWindow().get()));

    const ActiveTable table(exported);
    for (QWidget* window : windows)
        TranslateForm(window);
    QStringList again;
    for (QWidget* window : windows)
        again += ExportLines(window);
    // the fixture's edit keeps "X": an empty field 1 leaves an edit alone
    const auto edit = exported.indexOf(QStringLiteral("frmTest.edName=~Astuce"));
    QVERIFY(edit >= 0);
    QCOMPARE(again.at(edit), QStringLiteral("frmTest.edName=X~Astuce"));
    // Patching the one known difference lets the rest of the list be compared whole.
    again[edit] = exported.at(edit);
    QCOMPARE(again, exported);
}

void TestExport::programWritesSixFiles_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("French") << QStringLiteral("fr_FR.UTF-8");
    QTest::newRow("English") << QStringLiteral("en_US.UTF-8");
}

void TestExport::programWritesSixFiles()
{
    QFETCH(QString, lang);
    Sandbox sandbox;
    QTemporaryDir folder;
    QVERIFY(sandbox.isValid() && folder.isValid());
    Program program(sandbox, folder.path(), {QStringLiteral("-unlocalize")}, lang);
    QVERIFY(program.waitUntilRunning());

    QStringList expected = kFiles;
    expected.sort();
    // Exactly the six files and nothing else; entryList sorts by name, hence the sorted copy of
    // kFiles.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);
    const QStringList windows = {"frmPixamoor", "frmTexte", "frmLog", "frmSource", "frmOptions", "frmAbout"};
    QHash<QString, QStringList> files;
    for (int i = 0; i < kFiles.size(); ++i) {
        const QByteArray bytes = readAll(folder.filePath(kFiles[i]));
        // Every "\n" must belong to a "\r\n", and the file must end with one.
        QVERIFY2(bytes.endsWith("\r\n") && bytes.count('\n') == bytes.count("\r\n"), qPrintable(kFiles[i]));
        const QStringList lines = Win1252::decodeLines(bytes);
        QVERIFY(!lines.isEmpty());
        // The first line is the window's own line, whose key is the bare window name.
        QCOMPARE(lines.first().section(u'=', 0, 0), windows[i]);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(windows[i]), qPrintable(line));
        files.insert(windows[i], lines);
    }

    // the three long-lived windows are exported before this showing translates them
    LoadLanguageTable(QStringLiteral("FR"));
    const QStringList french = mainWindowLines(*ActiveLanguageTable());
    const QStringList main = files.value("frmPixamoor");
    for (const QString& line : french)
        QVERIFY2(main.contains(line), qPrintable(line));
    // Lines present in the French table must carry exactly its value; lines for keys the table
    // lacks are not checked here.
    const LanguageTable table(french);
    for (const QString& line : main) {
        const QString key = line.section(u'=', 0, 0);
        if (table.contains(key))
            QCOMPARE(line, key + u'=' + table.value(key));
    }
    // the menu bar's titles come from the actions: no line of their own
    for (const QString& line : main)
        QVERIFY2(!line.startsWith(QLatin1String("frmPixamoor.menu")), qPrintable(line));
    QVERIFY(
        files.value("frmLog").contains(QString::fromUtf8("frmLog.Liste=Date et Heure~Message~Complément")));

    // the preferences and About box translate themselves when made; the source dialog does not
    const bool english = lang.startsWith(QLatin1String("en"));
    const QStringList options = files.value("frmOptions");
    QCOMPARE(options.first(), english ? QStringLiteral("frmOptions=Preferences")
                                      : QString::fromUtf8("frmOptions=Préférences"));
    QVERIFY(options.contains(
        english ? QString::fromUtf8("frmOptions.jvFin=Open~~JPEG file (*.jpg)¤*.jpg¤Bitmap file "
                                    "(*.bmp)¤*.bmp¤All files (*.jpg;*.bmp)¤*.jpg;*.bmp")
                : QString::fromUtf8("frmOptions.jvFin=Ouvrir~~Fichier image JPEG (*.jpg)¤*.jpg¤Bitmaps "
                                    "(*.bmp)¤*.bmp¤Tous (*.jpg;*.bmp)¤*.jpg;*.bmp")));
    QCOMPARE(files.value("frmAbout").first(), english ? QStringLiteral("frmAbout=About Pixamoor")
                                                      : QStringLiteral("frmAbout=A propos de Pixamoor"));
    // The source dialog stays in French even in the English run, as it is exported untranslated.
    QVERIFY(files.value("frmSource")
                .contains(QString::fromUtf8("frmSource.Label1=Sources vidéos disponibles :")));
}

void TestExport::nothingWithoutSwitch()
{
    Sandbox sandbox;
    QTemporaryDir folder;
    QVERIFY(sandbox.isValid() && folder.isValid());
    Program program(sandbox, folder.path(), {}, QStringLiteral("fr_FR.UTF-8"));
    QVERIFY(program.waitUntilRunning());
    // Only files are listed, so any folder the program creates in its working directory does not
    // count.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

PIXAMOOR_TEST_MAIN(TestExport)
#include "tst_export.moc"
