/*
 * Checks that includes in src/ only go down. A file may include headers of its own top folder or
 * of a lower floor, and logic code may not include window headers, which sit in a gui sub-folder.
 * placeOf turns a path into its folder and gui flag, floorOf ranks the folder, and climb combines
 * the two into a reason, empty when the include is allowed. The rule slot feeds climb fixed pairs.
 * noIncludeClimbs runs climb over every quoted include of every .cpp and .h under src/ and fails
 * once, listing all the reasons.
 */
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {
// The floors as src/README.md states them, bottom first; folders of one floor do not include
// each other.
int floorOf(const QString& folder)
{
    // Two folders share floor 4, so an include between imaging and history finds no strictly lower
    // floor in climb and counts as a climb.
    static const QHash<QString, int> floors{{QStringLiteral("platform"), 1}, {QStringLiteral("intl"), 2},
                                            {QStringLiteral("model"), 3},    {QStringLiteral("imaging"), 4},
                                            {QStringLiteral("history"), 4},  {QStringLiteral("net"), 5},
                                            {QStringLiteral("prefs"), 6},    {QStringLiteral("app"), 7}};
    // Any folder missing from the table gives 0, the empty folder included, and climb treats 0 as
    // outside every floor.
    return floors.value(folder, 0);
}

struct Place
{
    QString folder; // "" for main.cpp, on top of every floor
    // Set only for paths of three or more parts whose second part is gui: "net/gui/TfrmAbout.h" is
    // gui, but "net/gui" is not.
    bool gui = false;
};

// "net/gui/TfrmAbout.cpp" -> net, gui. A header named without a folder is the including file's own,
// except the generated build constants, which belong to platform/.
Place placeOf(const QString& path, const Place& includer = {})
{
    const QStringList parts = path.split(u'/');
    // A bare name such as "WebStream.h" takes the includer's place. With the default includer, a
    // top-level file such as main.cpp gets the empty folder.
    if (parts.size() == 1)
        return path == QLatin1String("BuildConfig.h") ? Place{QStringLiteral("platform"), false} : includer;
    return {parts.at(0), parts.size() > 2 && parts.at(1) == QLatin1String("gui")};
}

// Why this include climbs a floor, or empty when it does not.
QString climb(const QString& file, const QString& include)
{
    const Place from = placeOf(file);
    // The include is resolved against the including file, so a bare header name lands in the same
    // folder and passes the own-folder test.
    const Place to = placeOf(include, from);
    // Top-level files such as main.cpp sit above every floor and may include anything.
    if (from.folder.isEmpty())
        return {};
    if (!floorOf(from.folder))
        return QStringLiteral("%1 is in no floor").arg(file);
    if (!floorOf(to.folder))
        return QStringLiteral("%1 includes %2, which is in no floor").arg(file, include);
    // This runs before the floor comparison, so even a header in the file's own gui sub-folder is
    // refused: net/Web.cpp including net/gui/TfrmAbout.h climbs.
    if (to.gui && !from.gui)
        return QStringLiteral("%1 includes the window header %2: logic never uses windows")
            .arg(file, include);
    // Window code may include logic of its own folder, as net/gui/TfrmAbout.cpp onto
    // net/MakerSite.h, or anything on a strictly lower floor. app/ at 7 seen from net/ at 5 fails.
    if (to.folder == from.folder || floorOf(to.folder) < floorOf(from.folder))
        return {};
    return QStringLiteral("%1 includes %2: %3/ may not reach %4/").arg(file, include, from.folder, to.folder);
}

} // namespace

// The floors of src/ run one way: no include climbs.
class TestFloors : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void noIncludeClimbs();
};

void TestFloors::rule_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("include");
    QTest::addColumn<bool>("climbs");

    QTest::newRow("model into net") << "model/Settings.cpp"
                                    << "net/MakerSite.h" << true;
    QTest::newRow("net into app") << "net/Web.cpp"
                                  << "app/Publisher.h" << true;
    QTest::newRow("sideways, imaging into history") << "imaging/Snapshot.cpp"
                                                    << "history/HistoryLog.h" << true;
    QTest::newRow("logic into its own windows") << "net/Web.cpp"
                                                << "net/gui/TfrmAbout.h" << true;
    QTest::newRow("windows into windows above") << "net/gui/TfrmAbout.cpp"
                                                << "app/gui/Tray.h" << true;
    QTest::newRow("an unknown folder") << "net/Web.cpp"
                                       << "video/Codec.h" << true;
    QTest::newRow("down a floor") << "net/Web.cpp"
                                  << "model/PublishSnapshot.h" << false;
    QTest::newRow("own folder") << "net/Web.cpp"
                                << "net/WebStream.h" << false;
    QTest::newRow("windows onto own logic") << "net/gui/TfrmAbout.cpp"
                                            << "net/MakerSite.h" << false;
    QTest::newRow("windows onto windows below") << "app/gui/Tray.cpp"
                                                << "platform/gui/AppIcons.h" << false;
    QTest::newRow("build constants") << "net/Web.cpp"
                                     << "BuildConfig.h" << false;
    QTest::newRow("the program on top") << "main.cpp"
                                        << "app/gui/TfrmPixamoor.h" << false;
}

void TestFloors::rule()
{
    QFETCH(QString, file);
    QFETCH(QString, include);
    QFETCH(bool, climbs);
    // Only whether a reason is given is compared, not its wording.
    QCOMPARE(!climb(file, include).isEmpty(), climbs);
}

void TestFloors::noIncludeClimbs()
{
    // The root ends with a slash, so cutting its length off a found path leaves a name like
    // "net/Web.cpp", the form placeOf expects.
    const QString root = QStringLiteral(PIXAMOOR_TESTS_DIR "/../src/");
    // Only quoted includes match, so headers in angle brackets are ignored. MultilineOption lets ^
    // match at each line start, and blanks may follow the '#'.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QStringList climbing;
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = path.mid(root.size());
        QFile f(path);
        // An unreadable source fails the test instead of being skipped.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        ++files;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = include.globalMatch(text); m.hasNext();) {
            const QString header = m.next().captured(1);
            const QString why = climb(file, header);
            if (!why.isEmpty())
                climbing << why;
        }
    }
    QVERIFY2(files > 0, qPrintable(root)); // the sources were found
    // Every climbing include is reported in a single failure, one reason per line.
    QVERIFY2(climbing.isEmpty(), qPrintable(climbing.join(u'\n')));
}

// No application object is made: the checks need only strings and files.
QTEST_APPLESS_MAIN(TestFloors)
#include "tst_floors.moc"
