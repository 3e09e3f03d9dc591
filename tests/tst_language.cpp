/*
 * Tests the language tables: key=value lookup, message text and printf-style formatting through
 * Msg and MsgFmt, fields split on '~', the choice of a language code, and the two built-in tables
 * read from Qt resources. Msg and MsgFmt read one active table shared by the whole process. Each
 * test first installs one, either an ActiveTable built from kLookupLines, whose lines Msg then
 * answers from, or a built-in table through LoadLanguageTable. The last test swaps tables while
 * reader threads look up a message, and checks that every lookup sees one whole table.
 */
#include "ActiveTable.h"
#include "intl/ErrorTexts.h"
#include "intl/Language.h"
#include "platform/PixError.h"
#include "platform/Win1252.h"

#include <QFile>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// Each line covers one lookup case: keys differing only in letter case, the same key twice in two
// cases, '=' inside a value, an empty value, a line with no '=', a line with an empty key, bars
// inside a value, and format directives. Msg only finds the lines that start with "Messages.".
const QStringList kLookupLines = {
    QStringLiteral("Messages.FTPdisable=-- Arrêt envoi FTP --"),
    QStringLiteral("Dup=premier"),
    QStringLiteral("DUP=second"),
    QStringLiteral("Equal=a=b=c"),
    QStringLiteral("Empty="),
    QStringLiteral("no equal sign here"),
    QStringLiteral("=orphan"),
    QStringLiteral("Messages.Two=ligne 1|ligne 2||fin"),
    QStringLiteral("Messages.Empty="),
    QStringLiteral("Messages.Port=-- Serveur Web %d --"),
    QStringLiteral("Messages.Pair=accès à %s de %s"),
    QStringLiteral("Messages.Mixed=%s : %d%% (%5d/%-4s/%.2s)"),
    QStringLiteral("Messages.Unknown=%x %s"),
    QStringLiteral("Messages.Wide=[%1000s|%1001s|%.99999999999d]"),
};

// Returns the raw bytes of a built-in table, or an empty array when the resource cannot be opened,
// which builtInTableShape then reports as a failure.
QByteArray resourceBytes(const QString& code)
{
    BuiltInLanguageCodes(); // makes sure the resources are registered
    QFile file(QStringLiteral(":/lang/") + code + QStringLiteral(".txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs the private slots in the order they are declared, and each _data slot feeds its rows
// to the slot of the same name, one run per row.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data();
    void lookup();
    void msg_data();
    void msg();
    void msgFmt_data();
    void msgFmt();
    void fields_data();
    void fields();
    void filterField();
    void choice_data();
    void choice();
    void builtInTableShape_data();
    void builtInTableShape();
    void builtInMessages_data();
    void builtInMessages();
    void builtInWindowLines();
    void loadIgnoresCodeCase();
    void loadUnknownCode();
    void reloadChoosesAndStoresCode();
    void lookupsDuringSwapSeeWholeTables();
};

// Rows for LanguageTable::contains and value. A missing key and an empty value both give an empty
// string, so only contains tells "Empty" from "Absent".
void TestLanguage::lookup_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::newRow("letter case ignored")
        << "messages.FTPDISABLE" << true << QStringLiteral("-- Arrêt envoi FTP --");
    // "Dup" and "DUP" name the same key once letter case is ignored, and the earlier line's value
    // is the one returned.
    QTest::newRow("first line wins") << "dup" << true << "premier";
    QTest::newRow("equal sign inside value") << "Equal" << true << "a=b=c";
    QTest::newRow("empty value") << "Empty" << true << "";
    QTest::newRow("missing key") << "Absent" << false << "";
    // A line with no '=' adds no key, even when its whole text is looked up.
    QTest::newRow("line without equal sign") << "no equal sign here" << false << "";
    // Only a whole key matches, so "Equ" does not find "Equal".
    QTest::newRow("partial key") << "Equ" << false << "";
    // value() returns the raw text with its bars. Only Msg, MsgFmt and fields turn bars into CR
    // LF.
    QTest::newRow("raw value keeps bars") << "Messages.Two" << true << "ligne 1|ligne 2||fin";
}

void TestLanguage::lookup()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, value);
    // A new table is built from the same lines for each row, so no row depends on another.
    const LanguageTable table(kLookupLines);
    QCOMPARE(table.contains(key), found);
    QCOMPARE(table.value(key), value);
}

// Msg prefixes the key with "Messages.", ignores letter case and turns each '|' into CR LF. When
// the line is missing or its value is empty, it returns the key itself.
void TestLanguage::msg_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("FTPDisable finds FTPdisable") << "FTPDisable" << QStringLiteral("-- Arrêt envoi FTP --");
    // "||" becomes two CR LF pairs in a row, which leaves an empty line between "ligne 2" and
    // "fin".
    QTest::newRow("bars become CR LF") << "Two"
                                       << "ligne 1\r\nligne 2\r\n\r\nfin";
    QTest::newRow("missing line gives key") << "NoSuchKey"
                                            << "NoSuchKey";
    // "Messages.Empty=" is present but empty, so the key is returned, just as for a missing line.
    QTest::newRow("empty value gives key") << "Empty"
                                           << "Empty";
    // Only "Dup" without the "Messages." prefix exists, so Msg does not see it and falls back to
    // the key.
    QTest::newRow("only message lines") << "Dup"
                                        << "Dup";
}

void TestLanguage::msg()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The ActiveTable is scoped to this row, and while it exists Msg reads kLookupLines.
    const ActiveTable active(kLookupLines);
    QCOMPARE(Msg(key), expected);
}

// MsgFmt fills %s and %d directives from the arguments in order. In the "Wide" row, %1000s pads
// "a" to 999 spaces in front plus the letter. %1001s and %.99999999999d are past the limit and are
// copied as written, so "b" and "c" go unused, while the bars still become CR LF.
void TestLanguage::msgFmt_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number") << "Port" << QStringList{"8080"} << "-- Serveur Web 8080 --";
    QTest::newRow("texts in order") << "Pair" << QStringList{"12:00", "10.0.0.1"}
                                    << QStringLiteral("accès à 12:00 de 10.0.0.1");
    // Trace of "%s : %d%% (%5d/%-4s/%.2s)": %s gives "a", %d gives "7", %% gives "%", %5d
    // right-justifies "42" in 5 columns as "   42", %-4s left-justifies "ab" as "ab  ", and %.2s
    // cuts "xyz" to "xy".
    QTest::newRow("width, justification, precision, percent")
        << "Mixed" << QStringList{"a", "7", "42", "ab", "xyz"} << "a : 7% (   42/ab  /xy)";
    // With one argument for two directives, the second %s is left in the text as written.
    QTest::newRow("missing argument kept as written")
        << "Pair" << QStringList{"12:00"} << QStringLiteral("accès à 12:00 de %s");
    // %x is not handled. It stays as written and takes no argument, so "z" goes to the %s that
    // follows.
    QTest::newRow("unknown directive kept") << "Unknown" << QStringList{"z"} << "%x z";
    // A missing key is formatted as its own text. "Absent" holds no directive, so the argument is
    // unused.
    QTest::newRow("missing key formats the key") << "Absent" << QStringList{"x"} << "Absent";
    // With no arguments the value is still returned with its bars turned into CR LF.
    QTest::newRow("bar in message") << "Two" << QStringList{} << "ligne 1\r\nligne 2\r\n\r\nfin";
    // A table cannot ask for a text of gigabytes: past a thousand, the directive is not ours.
    QTest::newRow("widths past a thousand kept as written")
        << "Wide" << QStringList{"a", "b", "c"}
        << QStringLiteral("[") + QString(999, u' ') + QStringLiteral("a\r\n%1001s\r\n%.99999999999d]");
    // An argument's text is inserted without being read again, so the "%s" given as the first
    // argument stays literal and the second directive takes "b".
    QTest::newRow("argument holding a directive is not re-read")
        << "Pair" << QStringList{"%s", "b"} << QStringLiteral("accès à %s de b");
}

void TestLanguage::msgFmt()
{
    QFETCH(QString, key);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const ActiveTable active(kLookupLines);
    QCOMPARE(MsgFmt(key, args), expected);
}

// LanguageTable::fields splits a value on '~', keeps empty fields and blanks, and turns bars into
// CR LF within each field.
void TestLanguage::fields_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no tilde: field 1 alone") << "Texte seul" << QStringList{"Texte seul"};
    QTest::newRow("empty field 1") << "~Astuce" << QStringList{"", "Astuce"};
    // Two tildes in a row enclose an empty field, so "Autres~~Auto~Tirer" gives four fields, the
    // second one empty.
    QTest::newRow("two tildes enclose an empty field")
        << "Autres~~Auto~Tirer" << QStringList{"Autres", "", "Auto", "Tirer"};
    QTest::newRow("bars become CR LF in every field") << "a|b~c||d" << QStringList{"a\r\nb", "c\r\n\r\nd"};
    // A trailing tilde still opens a last, empty field.
    QTest::newRow("trailing tilde") << "a~" << QStringList{"a", ""};
    QTest::newRow("blanks kept") << " Format de ~ x " << QStringList{" Format de ", " x "};
}

// field() counts from 1. Index 0 and any index past the last field give a null QString rather than
// failing.
void TestLanguage::fields()
{
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    const QStringList fields = LanguageTable::fields(value);
    QCOMPARE(fields, expected);
    for (int n = 1; n <= expected.size(); ++n)
        QCOMPARE(LanguageTable::field(fields, n), expected.at(n - 1));
    QCOMPARE(LanguageTable::field(fields, int(expected.size()) + 1), QString());
    QCOMPARE(LanguageTable::field(fields, 0), QString());
}

// Reads the third field of a built-in French line and checks that filterText gives one string of
// descriptions and patterns separated by '|'.
void TestLanguage::filterField()
{
    LoadLanguageTable(QStringLiteral("FR"));
    const QStringList fields =
        LanguageTable::fields(ActiveLanguageTable()->value(QStringLiteral("frmOptions.jvFin")));
    QCOMPARE(LanguageTable::field(fields, 1), QStringLiteral("Ouvrir"));
    // The second field of this line is empty. An empty string here means the field is present but
    // blank, not missing.
    QCOMPARE(LanguageTable::field(fields, 2), QString());
    QCOMPARE(LanguageTable::filterText(LanguageTable::field(fields, 3)),
             QStringLiteral(
                 "Fichier image JPEG (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Tous (*.jpg;*.bmp)|*.jpg;*.bmp"));
}

// Order of precedence checked by the rows: the FR switch, then the US switch, then the saved
// setting copied as written, then the user's locale, where French in any country gives "FR" and
// any other language gives "US".
void TestLanguage::choice_data()
{
    QTest::addColumn<bool>("fr");
    QTest::addColumn<bool>("us");
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QLocale::Language>("user");
    QTest::addColumn<QString>("expected");
    const auto french = QLocale::French;
    const auto german = QLocale::German;
    // With both switches set, FR is chosen even for a German user.
    QTest::newRow("both switches: French wins") << true << true << "" << german << "FR";
    QTest::newRow("switch FR over setting US") << true << false << "US" << german << "FR";
    QTest::newRow("switch US over setting FR") << false << true << "FR" << french << "US";
    QTest::newRow("setting over French user") << false << false << "US" << french << "US";
    // choose() does not check the setting against the built-in codes, so "xx" comes back
    // unchanged.
    QTest::newRow("setting kept as written") << false << false << "xx" << french << "xx";
    QTest::newRow("automatic, French user") << false << false << "" << french << "FR";
    // fr_CA has the French language, so the country plays no part in the automatic choice.
    QTest::newRow("automatic, French of Canada")
        << false << false << "" << QLocale(QStringLiteral("fr_CA")).language() << "FR";
    QTest::newRow("automatic, German user") << false << false << "" << german << "US";
    QTest::newRow("automatic, English user") << false << false << "" << QLocale::English << "US";
}

void TestLanguage::choice()
{
    QFETCH(bool, fr);
    QFETCH(bool, us);
    QFETCH(QString, langue);
    QFETCH(QLocale::Language, user);
    QFETCH(QString, expected);
    // LanguageChoice is built as {FR switch, US switch, saved setting}, and choose() only adds the
    // user's language.
    const LanguageChoice choice{fr, us, langue};
    QCOMPARE(choice.choose(user), expected);
}

void TestLanguage::builtInTableShape_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("windowLines");
    // The original window lines, with the stream's rate beside the web port.
    QTest::newRow("French") << "FR" << 86;
    // windowLines counts the "frm" lines of each table's leading block. builtInWindowLines shows
    // one such line, "frmPixamoor", that only the French table has.
    QTest::newRow("English") << "US" << 85;
}

// Checks the built-in table bytes: no line break after the last line, and every CR and every LF
// part of a CR LF pair. The two count comparisons rule out a lone LF or a lone CR.
void TestLanguage::builtInTableShape()
{
    QFETCH(QString, code);
    QFETCH(int, windowLines);
    const QByteArray bytes = resourceBytes(code);
    QVERIFY(!bytes.isEmpty());
    QVERIFY2(!bytes.endsWith('\n') && !bytes.endsWith('\r'), "no line break after the last line");
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    QVERIFY(bytes.contains(code == u"FR" ? "Arr\xEAt"
                                         : "demand\xE9"
                                           "e")); // single-byte accents

    // The bytes are decoded as Windows-1252 before splitting, which is why the checks above look
    // for a single byte for each accented letter rather than UTF-8 pairs.
    const QStringList lines = Win1252::decodeLines(bytes);
    // The original lines come first, as they were; the lines of our own windows and messages after.
    const qsizetype original = 27 + windowLines;
    // The leading block is 27 message lines plus the window lines, for example 27 + 86 = 113 for
    // French. The table must hold more than that.
    QVERIFY(lines.size() > original);
    int messages = 0;
    int windows = 0;
    for (const QString& line : lines.mid(0, original)) {
        // indexOf('=') > 0 rejects both a line with no '=' (-1) and a line with an empty key (0).
        QVERIFY2(line.indexOf(u'=') > 0, qPrintable(line));
        if (line.startsWith(QLatin1String("Messages.")))
            ++messages;
        else if (line.startsWith(QLatin1String("frm")))
            ++windows;
    }
    QCOMPARE(messages, 27);
    QCOMPARE(windows, windowLines);
    QStringList ownKeys;
    for (const QString& line : lines.mid(original)) {
        QVERIFY2(line.indexOf(u'=') > 0, qPrintable(line));
        // Messages, our own dialogs, and controls we added to the original windows.
        QVERIFY2(line.startsWith(QLatin1String("Messages.")) || line.startsWith(QLatin1String("dlg")) ||
                     line.startsWith(QLatin1String("frmOptions.")) ||
                     line.startsWith(QLatin1String("frmPixamoor.actTimelapse=")),
                 qPrintable(line));
        // Keys of the lines past the leading block are collected in file order, to compare with
        // the other language's table.
        ownKeys << line.left(line.indexOf(u'='));
    }
    // Both tables name the same own lines, in the same order.
    const QStringList otherLines =
        Win1252::decodeLines(resourceBytes(code == u"FR" ? QStringLiteral("US") : QStringLiteral("FR")));
    // The other table's leading block has the other language's window count: 85 when checking FR
    // against US, 86 when checking US against FR.
    QStringList otherKeys;
    for (const QString& line : otherLines.mid(27 + (code == u"FR" ? 85 : 86)))
        otherKeys << line.left(line.indexOf(u'='));
    // Both tables must name the same keys past their leading blocks, in the same order, so neither
    // lacks a line the other has.
    QCOMPARE(ownKeys, otherKeys);
}

// Rows check real values of the built-in tables through MsgFmt, including blanks at both ends,
// bars turned into CR LF and empty placeholders.
void TestLanguage::builtInMessages_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    const QStringList none;
    const QStringList version{"1.0.0.1"};
    QTest::newRow("FR AppStart") << "FR"
                                 << "AppStart" << version
                                 << QStringLiteral("*** Démarrage de Pixamoor 1.0.0.1 ***");
    QTest::newRow("FR AppStop") << "FR"
                                << "AppStop" << none << "*** Sortie de Pixamoor ***";
    QTest::newRow("FR Erreur") << "FR"
                               << "Erreur" << none << "Erreur";
    QTest::newRow("FR FTPEnable") << "FR"
                                  << "FTPEnable" << none << "-- Activation envoi FTP --";
    QTest::newRow("FR FTPDisable") << "FR"
                                   << "FTPDisable" << none << QStringLiteral("-- Arrêt envoi FTP --");
    QTest::newRow("FR WEBEnable") << "FR"
                                  << "WEBEnable" << QStringList{"8080"}
                                  << "-- Activation serveur Web 8080 --";
    QTest::newRow("FR NewVersion")
        << "FR"
        << "NewVersion" << QStringList{"2.0"}
        << "Une nouvelle version est disponible : 2.0\r\n\r\nVoulez-vous aller sur le site ?";
    QTest::newRow("FR FormatHD blanks")
        << "FR"
        << "FormatHD" << none << QStringLiteral(" Format du texte en haut à droite  ");
    QTest::newRow("FR LastCheck blank") << "FR"
                                        << "LastCheck" << none << QStringLiteral("Dernière vérification : ");
    QTest::newRow("FR LastAcces") << "FR"
                                  << "LastAcces" << QStringList{"12:00", "10.0.0.1"}
                                  << QStringLiteral("Dernier accès Web à 12:00 de 10.0.0.1");
    QTest::newRow("US AppStart") << "US"
                                 << "AppStart" << version << "*** Starting Pixamoor 1.0.0.1 ***";
    QTest::newRow("US AppStop") << "US"
                                << "AppStop" << none << "*** Stopping Pixamoor ***";
    QTest::newRow("US Erreur") << "US"
                               << "Erreur" << none << "Error";
    QTest::newRow("US FTPEnable") << "US"
                                  << "FTPEnable" << none << "-- Sending to FTP started --";
    QTest::newRow("US FTPDisable") << "US"
                                   << "FTPDisable" << none << "-- FTP send stopped --";
    QTest::newRow("US WEBEnable") << "US"
                                  << "WEBEnable" << QStringList{"8080"}
                                  << "-- Web server started on port 8080 --";
    // The English table holds a French text for this key, and the row fixes that value.
    QTest::newRow("US DemandeImg stays French") << "US"
                                                << "DemandeImg" << none << QStringLiteral("Image demandée");
    QTest::newRow("US FileNoExist") << "US"
                                    << "FileNoExist" << QStringList{"a.jpg"} << "a.jpg file doesn't exist";
}

// When a row has no arguments, Msg must give the same text as MsgFmt.
void TestLanguage::builtInMessages()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // Each row loads its table again, replacing whatever table the previous row left active.
    LoadLanguageTable(code);
    QCOMPARE(MsgFmt(key, args), expected);
    if (args.isEmpty())
        QCOMPARE(Msg(key), expected);
}

// Keeps the pointer from ActiveLanguageTable taken after loading FR. The French table stays
// readable through it after US has been loaded, so both tables can be compared in one test.
void TestLanguage::builtInWindowLines()
{
    LoadLanguageTable(QStringLiteral("FR"));
    auto fr = ActiveLanguageTable();
    LoadLanguageTable(QStringLiteral("US"));
    auto us = ActiveLanguageTable();
    QCOMPARE(fr->value(QStringLiteral("frmPixamoor")), QStringLiteral("Pixamoor"));
    // The caption line of the main window exists only in the French table.
    QVERIFY(!us->contains(QStringLiteral("frmPixamoor")));
    QCOMPARE(
        fr->value(QStringLiteral("frmPixamoor.actPhoto")),
        QStringLiteral(
            "Prendre un instantané...~&Image~Prendre un instantané|(F12 pour sauver directement sous "
            "\"Photo <N°>.jpg\")|(Maj+F12 ou Ctrl+F12 pour que la photo devienne l'image de fin)~Ctrl+S"));
    QCOMPARE(us->value(QStringLiteral("frmPixamoor.aMajWeb")),
             QStringLiteral("Check for a new version~&?~Check for a new version on the web"));
    QCOMPARE(fr->value(QStringLiteral("frmTexte.gbProp")), QStringLiteral(" Format de "));
    QCOMPARE(us->value(QStringLiteral("frmOptions.GroupBox2")), QStringLiteral(" FTP Send  "));
    // The four text-corner edits share one value that starts with '~', so their first field is
    // empty.
    for (const char* ed : {"edHG", "edHD", "edBG", "edBD"})
        QCOMPARE(fr->value(QStringLiteral("frmTexte.") + QLatin1String(ed)),
                 QStringLiteral("~%dt : Date et heure|%d : Date|%t : Heure|%ld : Date au format long|%lt : "
                                "Heure au format long"));
}

void TestLanguage::loadIgnoresCodeCase()
{
    // The lowercase "us" still loads the English table.
    LoadLanguageTable(QStringLiteral("us"));
    QCOMPARE(Msg(QStringLiteral("Erreur")), QStringLiteral("Error"));
    // The built-in codes are listed in uppercase, FR before US.
    QCOMPARE(BuiltInLanguageCodes(), (QStringList{"FR", "US"}));
}

// Each bad code (unknown, empty, or a path) must throw a PixError whose text quotes the code and
// lists the codes "FR, US". The French table loaded before must stay active.
void TestLanguage::loadUnknownCode()
{
    LoadLanguageTable(QStringLiteral("FR"));
    for (const QString& code : {QStringLiteral("xx"), QString(), QStringLiteral("../lang/FR")}) {
        try {
            LoadLanguageTable(code);
            QFAIL("a code without table must fail");
        } catch (const PixError& error) {
            QVERIFY(ErrorText(error).contains(u'"' + code + u'"'));
            QVERIFY(ErrorText(error).contains(QLatin1String("FR, US")));
        }
        QCOMPARE(Msg(QStringLiteral("Erreur")), QStringLiteral("Erreur")); // the loaded table stays
        // "Erreur" reads the same from the French table and from the key fallback, so only
        // AppStop's French text shows that the table is still loaded.
        QCOMPARE(Msg(QStringLiteral("AppStop")), QStringLiteral("*** Sortie de Pixamoor ***"));
    }
}

void TestLanguage::reloadChoosesAndStoresCode()
{
    // ReloadLanguage returns the chosen code and stores it: here the US switch beats the saved
    // "FR".
    QCOMPARE(ReloadLanguage(LanguageChoice{false, true, QStringLiteral("FR")}), QStringLiteral("US"));
    QCOMPARE(LanguageCode(), QStringLiteral("US"));
    QCOMPARE(Msg(QStringLiteral("AppStop")), QStringLiteral("*** Stopping Pixamoor ***"));

    QCOMPARE(ReloadLanguage(LanguageChoice{false, false, QStringLiteral("FR")}), QStringLiteral("FR"));
    QCOMPARE(LanguageCode(), QStringLiteral("FR"));

    // Unlike LoadLanguageTable with a bad code, a failed ReloadLanguage still stores the code "de"
    // and leaves an empty active table. Msg and MsgFmt then fall back to the key, arguments or
    // not.
    QVERIFY_THROWS_EXCEPTION(PixError, ReloadLanguage(LanguageChoice{false, false, QStringLiteral("de")}));
    QCOMPARE(LanguageCode(), QStringLiteral("de"));
    QVERIFY(ActiveLanguageTable()->isEmpty());
    QCOMPARE(Msg(QStringLiteral("AppStop")), QStringLiteral("AppStop"));
    QCOMPARE(MsgFmt(QStringLiteral("WEBEnable"), {QStringLiteral("8080")}), QStringLiteral("WEBEnable"));

    // the test environment runs in French: automatic choice follows it
    QCOMPARE(UserLanguage(), QLocale::French);
    // A default LanguageChoice has no switch and no setting, so the choice follows the French user
    // and gives FR.
    QCOMPARE(ReloadLanguage(LanguageChoice{}), QStringLiteral("FR"));
}

// Two reader threads call Msg("AppStop") in a loop while this thread loads FR and US in turn 200
// times. Any text that is neither language's, such as the key from an empty or half-installed
// table, counts as wrong.
void TestLanguage::lookupsDuringSwapSeeWholeTables()
{
    LoadLanguageTable(QStringLiteral("FR"));
    const QString fr = QStringLiteral("*** Sortie de Pixamoor ***");
    const QString en = QStringLiteral("*** Stopping Pixamoor ***");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> lookups{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const QString text = Msg(QStringLiteral("AppStop"));
                if (text != fr && text != en)
                    ++wrong;
                ++lookups;
            }
        });
    }
    // i % 2 loads US on even passes and FR on odd ones, so the swaps start with US and end on FR.
    for (int i = 0; i < 200; ++i)
        LoadLanguageTable(i % 2 ? QStringLiteral("FR") : QStringLiteral("US"));
    // Waits for at least 100 lookups, so the readers have run even if all the swaps finished
    // before they started.
    while (lookups.load() < 100)
        std::this_thread::yield();
    // The readers are stopped and joined before wrong is read, so no lookup is still under way
    // when it is checked.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    QCOMPARE(wrong.load(), 0);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
