/*
 * Checks IniFile, the settings reader and writer, on byte buffers and on real files, along with
 * Base64 and the font and style text of TCornerText. Most tests build an IniFile from raw bytes
 * through document(), call its read or write methods, and then compare either the value returned
 * or the exact bytes toBytes() gives back. Comparing the whole output shows that untouched lines,
 * comment lines, blank lines and CRLF ends survive an edit. The file tests share one QTemporaryDir
 * owned by the test object, and the error tests expect load and save to throw PixError. Each
 * *_data table feeds the slot of the same name, which fetches its columns by name.
 */
#include "intl/ErrorTexts.h"
#include "model/Base64.h"
#include "model/CornerTextCodec.h"
#include "model/IniFile.h"
#include "platform/PixError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestIni : public QObject
{
    Q_OBJECT
private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool();
    void writeExistingKey();
    void writeNewKeyAtEndOfSection();
    void writeCreatesSection();
    void deleteKey();
    void lineBreakInValue();
    void valueReadAsWritten_data();
    void valueReadAsWritten();
    void fileRoundTrip();
    void missingFileCreatedOnSave();
    void unreadableFile();
    void unwritableTarget();
    void base64Decode_data();
    void base64Decode();
    void base64RoundTrip();
    void fontString_data();
    void fontString();
    void styleString_data();
    void styleString();

private:
    // One temporary folder for the whole run, removed with the test object; each file test uses a
    // different name inside it, so no test sees another's files.
    QTemporaryDir m_dir;
};

namespace {
// Builds an IniFile from the given bytes as if they had been read from disk, so most tests need no
// file.
IniFile document(const QByteArray& bytes)
{
    IniFile ini;
    ini.setBytes(bytes);
    return ini;
}

// A marker text instead of an empty array when the file cannot be opened, so a failed open cannot
// pass for an empty file in a comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A comment line, a blank line between two sections and CRLF ends; the write tests compare whole
// outputs against this text to show that an edit touches only the lines it must.
const QByteArray kSample = "; hand-written note\r\n"
                           "[Setup]\r\n"
                           "Freq=10\r\n"
                           "Jpeg=90\r\n"
                           "\r\n"
                           "[Web]\r\n"
                           "Port=8080\r\n";
} // namespace

// Each row gives the raw file, the section and key asked for, and the text readString must return;
// rows where the entry cannot be found expect the <default> text that readString() passes as its
// default.
void TestIni::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString d = QStringLiteral("<default>");
    QTest::newRow("plain") << QByteArray("[S]\r\nK=value\r\n") << "S"
                           << "K"
                           << "value";
    // Spaces and tabs are trimmed on both sides of the key and of the value, while the blank
    // inside "value x" is kept.
    QTest::newRow("blanks around") << QByteArray("[S]\r\nK =  \t value x \t \r\n") << "S"
                                   << "K"
                                   << "value x";
    QTest::newRow("double quotes") << QByteArray("[S]\r\nK=\" a b \"\r\n") << "S"
                                   << "K"
                                   << " a b ";
    QTest::newRow("single quotes") << QByteArray("[S]\r\nK='x'\r\n") << "S"
                                   << "K"
                                   << "x";
    // Only the outer pair of quotes is removed, so a doubled pair gives back one pair around x.
    QTest::newRow("one pair only") << QByteArray("[S]\r\nK=\"\"x\"\"\r\n") << "S"
                                   << "K"
                                   << "\"x\"";
    QTest::newRow("blanks then quotes") << QByteArray("[S]\r\nK=  'x'  \r\n") << "S"
                                        << "K"
                                        << "x";
    // Quotes are stripped only when the first and last characters are the same kind of quote; a
    // single quote character, first and last at once, is kept.
    QTest::newRow("unmatched quotes kept") << QByteArray("[S]\r\nK=\"x'\r\n") << "S"
                                           << "K"
                                           << "\"x'";
    QTest::newRow("lone quote kept") << QByteArray("[S]\r\nK=\"\r\n") << "S"
                                     << "K"
                                     << "\"";
    QTest::newRow("empty value") << QByteArray("[S]\r\nK=\r\n") << "S"
                                 << "K"
                                 << "";
    QTest::newRow("equals in value") << QByteArray("[S]\r\nK=a=b\r\n") << "S"
                                     << "K"
                                     << "a=b";
    // Section and key names match whatever their case.
    QTest::newRow("case of names") << QByteArray("[sEtUp]\r\nfREQ=30\r\n") << "SETUP"
                                   << "freq"
                                   << "30";
    QTest::newRow("blanks in names") << QByteArray(" [ S ] \r\n  K  =v\r\n") << "S"
                                     << "K"
                                     << "v";
    // When a key repeats in a section, the first line wins.
    QTest::newRow("first of duplicates") << QByteArray("[S]\r\nK=1\r\nK=2\r\n") << "S"
                                         << "K"
                                         << "1";
    QTest::newRow("missing key") << QByteArray("[S]\r\nK=1\r\n") << "S"
                                 << "Other" << d;
    // A key is found only inside its own section: K under [A] is not seen from S, and a key above
    // every header belongs to no section.
    QTest::newRow("key of another section") << QByteArray("[A]\r\nK=1\r\n[S]\r\n") << "S"
                                            << "K" << d;
    QTest::newRow("missing section") << QByteArray("[A]\r\nK=1\r\n") << "S"
                                     << "K" << d;
    QTest::newRow("key before any section") << QByteArray("K=1\r\n[S]\r\n") << "S"
                                            << "K" << d;
    // Bytes are decoded as Windows-1252, as the expected text shows.
    QTest::newRow("windows-1252") << QByteArray("[S]\r\nK=\xE9t\xE9 \x80\r\n") << "S"
                                  << "K"
                                  << "été €";
    QTest::newRow("LF line ends") << QByteArray("[S]\nA=1\nK=2\n") << "S"
                                  << "K"
                                  << "2";
    // Values are cut to 2047 characters: 3000 x give 2047, and in the next row the two quotes
    // around 2047 y do not count against the limit.
    QTest::newRow("2047 characters") << QByteArray("[S]\r\nK=" + QByteArray(3000, 'x') + "\r\n") << "S"
                                     << "K" << QString(2047, u'x');
    QTest::newRow("2047 after quotes") << QByteArray("[S]\r\nK=\"" + QByteArray(2047, 'y') + "\"\r\n") << "S"
                                       << "K" << QString(2047, u'y');
    QTest::newRow("empty file") << QByteArray() << "S"
                                << "K" << d;
}

// The default passed here is the same <default> text the rows expect for a missing entry.
void TestIni::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(document(file).readString(section, key, QStringLiteral("<default>")), expected);
}

// -777 is the default returned whenever the text is not a whole number within int. 0x, 0X and $
// all mark hexadecimal, and a sign may come before the $ prefix. A hex value that fits in 32 bits
// is read as a signed int: $FF000005 is 4278190085, minus 2^32 gives -16777211, the same number as
// the decimal row. $100000000 needs 33 bits and gives the default. The decimal 2147483648 is not
// wrapped and gives the default too.
void TestIni::readInteger_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");

    const int d = -777;
    QTest::newRow("decimal") << "30" << 30;
    QTest::newRow("negative") << "-5" << -5;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("0x") << "0x1E" << 30;
    QTest::newRow("0X lower digits") << "0X1e" << 30;
    QTest::newRow("dollar") << "$1E" << 30;
    QTest::newRow("negative hex") << "-$10" << -16;
    QTest::newRow("system colour in hex") << "$FF000005" << -16777211;
    QTest::newRow("system colour in decimal") << "-16777211" << -16777211;
    QTest::newRow("int min") << "-2147483648" << std::numeric_limits<int>::min();
    QTest::newRow("int max") << "2147483647" << std::numeric_limits<int>::max();
    QTest::newRow("too large") << "2147483648" << d;
    QTest::newRow("hex too large") << "$100000000" << d;
    QTest::newRow("blanks and quotes") << "  '42'  " << 42;
    QTest::newRow("word") << "true" << d;
    QTest::newRow("trailing letters") << "12abc" << d;
    QTest::newRow("inner blank") << "1 2" << d;
    QTest::newRow("prefix alone") << "0x" << d;
    QTest::newRow("sign alone") << "-" << d;
    QTest::newRow("bad hex digit") << "$1G" << d;
    QTest::newRow("decimal point") << "1.5" << d;
    QTest::newRow("empty") << "" << d;
    // Only ASCII digits count as digits.
    QTest::newRow("arabic digits") << "\u0661\u0662" << d;
}

void TestIni::readInteger()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    // Values without outer blanks go through writeString, so readInteger is checked on exactly
    // what the program itself writes.
    IniFile ini;
    // Blanks and quotes around a number are the file's, as someone typed them: the writer would
    // keep them as part of the value.
    if (stored.trimmed() != stored)
        ini.setBytes("[S]\r\nK=" + stored.toLatin1() + "\r\n");
    else
        ini.writeString("S", "K", stored);
    QCOMPARE(ini.readInteger("S", "K", -777), expected);
}

// Any integer other than 0 is true, hex included. Text that is not an integer, an empty value and
// a missing key all give back the default, which is why Word and Missing are asked with both
// defaults.
void TestIni::readBool()
{
    const IniFile ini = document("[S]\r\nZero=0\r\nTwo=2\r\nHex=$1\r\nWord=true\r\nEmpty=\r\n");
    QCOMPARE(ini.readBool("S", "Zero", true), false);
    QCOMPARE(ini.readBool("S", "Two", false), true);
    QCOMPARE(ini.readBool("S", "Hex", false), true);
    QCOMPARE(ini.readBool("S", "Word", true), true);
    QCOMPARE(ini.readBool("S", "Word", false), false);
    QCOMPARE(ini.readBool("S", "Empty", true), true);
    QCOMPARE(ini.readBool("S", "Missing", true), true);
    QCOMPARE(ini.readBool("S", "Missing", false), false);
}

// Writing an existing key rewrites only its value. The line keeps the name's case as the file has
// it (Freq, not FREQ), since lookup ignores case, and writeInteger writes plain decimal.
void TestIni::writeExistingKey()
{
    IniFile ini = document(kSample);
    ini.writeString("setup", "FREQ", "30");
    ini.writeInteger("Web", "Port", -1);
    QCOMPARE(ini.toBytes(), QByteArray("; hand-written note\r\n"
                                       "[Setup]\r\n"
                                       "Freq=30\r\n"
                                       "Jpeg=90\r\n"
                                       "\r\n"
                                       "[Web]\r\n"
                                       "Port=-1\r\n"));
}

// A new key goes after the section's last key, before the blank line that separates it from the
// next section; writeBool writes true as 1.
void TestIni::writeNewKeyAtEndOfSection()
{
    IniFile ini = document(kSample);
    ini.writeBool("Setup", "Preview", true);
    ini.writeString("Web", "Actif", "0");
    QCOMPARE(ini.toBytes(), QByteArray("; hand-written note\r\n"
                                       "[Setup]\r\n"
                                       "Freq=10\r\n"
                                       "Jpeg=90\r\n"
                                       "Preview=1\r\n"
                                       "\r\n"
                                       "[Web]\r\n"
                                       "Port=8080\r\n"
                                       "Actif=0\r\n"));
}

// A missing section is appended after a blank line, and later keys of that section follow it; in
// an empty document no blank line comes before the header.
void TestIni::writeCreatesSection()
{
    IniFile ini = document(kSample);
    ini.writeString("FTP", "Host", "ftp.example");
    ini.writeString("FTP", "User", "bob");
    QVERIFY(ini.toBytes().endsWith("[Web]\r\nPort=8080\r\n\r\n[FTP]\r\nHost=ftp.example\r\nUser=bob\r\n"));

    IniFile empty;
    empty.writeString("Setup", "Freq", "10");
    QCOMPARE(empty.toBytes(), QByteArray("[Setup]\r\nFreq=10\r\n"));
}

// Deleting removes the key's whole line, matched whatever its case; a missing key, or a key of a
// missing section, leaves the bytes as they were.
void TestIni::deleteKey()
{
    IniFile ini = document(kSample);
    ini.deleteKey("SETUP", "freq");
    ini.deleteKey("Setup", "Missing");
    ini.deleteKey("Missing", "Freq");
    QVERIFY(!ini.hasKey("Setup", "Freq"));
    QCOMPARE(ini.toBytes(),
             QByteArray("; hand-written note\r\n[Setup]\r\nJpeg=90\r\n\r\n[Web]\r\nPort=8080\r\n"));
}

// Each CR LF pair, lone LF and lone CR in a written value becomes one space, so the value stays on
// one line and the Web section still reads its own Port.
void TestIni::lineBreakInValue()
{
    IniFile ini = document(kSample);
    ini.writeString("Setup", "Langue", "a\r\nb\nc\rd");
    QCOMPARE(ini.readString("Setup", "Langue"), QStringLiteral("a b c d"));
    QCOMPARE(ini.readString("Web", "Port"), QStringLiteral("8080"));
}

// Each value is paired with the bytes its line must hold. A value that starts or ends with a blank
// (a tab or a no-break space included), or that is wrapped in a matching pair of quotes, is
// written inside double quotes. Trimming and unquoting on read then give it back unchanged. A
// single quote, unmatched quotes and quotes inside are written as they stand. Text is stored as
// Windows-1252, so é becomes the one byte 0xE9.
void TestIni::valueReadAsWritten_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line"); // as the file holds it
    QTest::newRow("plain") << "Caf\u00e9 %lt" << QByteArray("Caf\xe9 %lt");
    QTest::newRow("blank at the end") << "Temp : " << QByteArray("\"Temp : \"");
    QTest::newRow("blanks at the start") << "  Cam 1" << QByteArray("\"  Cam 1\"");
    QTest::newRow("tab at the end") << "a\t" << QByteArray("\"a\t\"");
    QTest::newRow("no-break space at the end") << "a\u00a0" << QByteArray("\"a\xa0\"");
    QTest::newRow("in double quotes") << "\"Cam\"" << QByteArray("\"\"Cam\"\"");
    QTest::newRow("in single quotes") << "'Cam'" << QByteArray("\"'Cam'\"");
    QTest::newRow("one quote only") << "\"Cam" << QByteArray("\"Cam");
    QTest::newRow("quotes that differ") << "\"Cam'" << QByteArray("\"Cam'");
    QTest::newRow("a lone quote") << "\"" << QByteArray("\"");
    QTest::newRow("quotes inside") << "a \"b\" c" << QByteArray("a \"b\" c");
    QTest::newRow("blanks only") << "   " << QByteArray("\"   \"");
}

// A value the program saves is the value it reads back, the blanks and quotes the reader strips
// included.
void TestIni::valueReadAsWritten()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    IniFile ini = document(kSample);
    ini.writeString("Text", "HG", value);
    QVERIFY2(ini.toBytes().contains("\r\nHG=" + line + "\r\n"), ini.toBytes().constData());
    QCOMPARE(ini.readString("Text", "HG"), value);
    // A second IniFile parsed from the saved bytes shows that the value also survives a reload,
    // not only the read from memory.
    IniFile again;
    again.setBytes(ini.toBytes());
    QCOMPARE(again.readString("Text", "HG"), value);
}

// Loading and saving with no change must give the file back byte for byte, including a line
// without '='.
void TestIni::fileRoundTrip()
{
    const QString path = m_dir.filePath("roundtrip.ini");
    // Bytes 0x81 and 0x8D have no character in Windows-1252 and must survive too.
    const QByteArray bytes = "[S]\r\nK=\xE9\x80\x81\x8D\r\nodd line without equals\r\n[T]\r\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    IniFile ini;
    ini.load(path);
    ini.save(path);
    QCOMPARE(readAll(path), bytes);

    // T is the last section and ends the file, so the new key lands after all the original bytes.
    // Œ, Ÿ and € take their Windows-1252 bytes, and 中, which has none, becomes '?'.
    ini.writeString("T", "New", "ŒŸ€ and 中");
    ini.save(path);
    QCOMPARE(readAll(path), bytes + "New=\x8C\x9F\x80 and ?\r\n");
}

// Loading a missing file is no error: it gives an empty document and creates nothing on disk until
// save.
void TestIni::missingFileCreatedOnSave()
{
    const QString path = m_dir.filePath("new.ini");
    IniFile ini;
    ini.load(path);
    QCOMPARE(ini.toBytes(), QByteArray());
    QVERIFY(!QFile::exists(path));
    ini.writeInteger("Setup", "Freq", 30);
    ini.save(path);
    QCOMPARE(readAll(path), QByteArray("[Setup]\r\nFreq=30\r\n"));
}

void TestIni::unreadableFile()
{
    // A folder where the file should be: it exists but cannot be read as a file.
    const QString path = m_dir.filePath("folder.ini");
    QVERIFY(QDir().mkpath(path));
    IniFile ini;
    QVERIFY_THROWS_EXCEPTION(PixError, ini.load(path));
    QVERIFY_THROWS_EXCEPTION(PixError, ini.save(path));
    // The failed save must not have replaced the folder with a file.
    QVERIFY(QFileInfo(path).isDir());
}

// The target's parent is a regular file, so save must throw, its error text must name the file it
// tried to write, and the regular file must keep its contents.
void TestIni::unwritableTarget()
{
    const QString notAFolder = m_dir.filePath("plain-file");
    {
        QFile f(notAFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    IniFile ini = document(kSample);
    try {
        ini.save(notAFolder + "/pixamoor.ini");
        QFAIL("save did not throw");
    } catch (const PixError& e) {
        QVERIFY2(ErrorText(e).contains("pixamoor.ini"), qPrintable(ErrorText(e)));
    }
    QCOMPARE(readAll(notAFolder), QByteArray("keep me"));
}

// decode accepts only the standard alphabet, a length that is a multiple of four and at most two
// '=' at the end. Any other text decodes to an empty array, the same result as empty input: wrong
// length, a foreign or URL-safe character, a blank, padding inside, or a non-ASCII letter.
void TestIni::base64Decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no padding") << "cGFz" << QByteArray("pas");
    QTest::newRow("one pad") << "cGFzc3c=" << QByteArray("passw");
    QTest::newRow("two pads") << "cGFzcw==" << QByteArray("pass");
    QTest::newRow("all alphabet") << "+/+/" << QByteArray("\xFB\xFF\xBF");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("length 7") << "cGFzcw=" << QByteArray();
    QTest::newRow("length 5") << "cGFzc" << QByteArray();
    QTest::newRow("bad character") << "cG*zcw==" << QByteArray();
    QTest::newRow("blank inside") << "cGF zcw=" << QByteArray();
    QTest::newRow("pad inside") << "cG=zcw==" << QByteArray();
    // The two literals join into one eight-character text whose second group has three '='.
    QTest::newRow("three pads") << "cw=="
                                   "c==="
                                << QByteArray();
    QTest::newRow("url alphabet") << "-_-_" << QByteArray();
    QTest::newRow("non-ascii") << "cGFzé===" << QByteArray();
}

void TestIni::base64Decode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(Base64::decode(text), expected);
}

// Checks encode against Qt's own toBase64 for every length from 0 to 69, so each of the three
// padding cases occurs many times. Byte values come from i * 37 + 11, wrapping in char, to vary
// the content.
void TestIni::base64RoundTrip()
{
    QByteArray bytes;
    for (int i = 0; i < 70; ++i) {
        QCOMPARE(Base64::encode(bytes), QString::fromLatin1(bytes.toBase64()));
        QCOMPARE(Base64::decode(Base64::encode(bytes)), bytes);
        bytes += char(i * 37 + 11);
    }
}

// The stored text is face, point size, colour and style letters, separated by commas. As the rows
// show, missing or unusable fields take the defaults Arial, 8 and 65535, a size of 0 is replaced
// by 8, and lower-case letters set no style. In the rows, style letters are written back in the
// order G I S B and the field is left out when no style is set. Fields after the fourth are
// ignored, and a hex colour is written back in decimal.
void TestIni::fontString_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("color");
    QTest::addColumn<QString>("styles"); // bold, italic, underline, strike-out as G I S B
    QTest::addColumn<QString>("written");

    QTest::newRow("red bold italic") << "Arial,12,255,GI"
                                     << "Arial" << 12 << qint64(255) << "GI"
                                     << "Arial,12,255,GI";
    QTest::newRow("two commas") << ",,"
                                << "Arial" << 8 << qint64(65535) << ""
                                << "Arial,8,65535";
    QTest::newRow("face alone") << "Verdana"
                                << "Verdana" << 8 << qint64(65535) << ""
                                << "Verdana,8,65535";
    QTest::newRow("every style") << "Courier New,10,0,BSIG"
                                 << "Courier New" << 10 << qint64(0) << "GISB"
                                 << "Courier New,10,0,GISB";
    QTest::newRow("lower-case styles") << "Arial,9,1,gisb"
                                       << "Arial" << 9 << qint64(1) << ""
                                       << "Arial,9,1";
    QTest::newRow("fields after the fourth") << "Arial,9,1,S,G,7"
                                             << "Arial" << 9 << qint64(1) << "S"
                                             << "Arial,9,1,S";
    QTest::newRow("hex colour") << "Arial,9,$FF"
                                << "Arial" << 9 << qint64(255) << ""
                                << "Arial,9,255";
    QTest::newRow("system colour") << "Arial,9,-16777211"
                                   << "Arial" << 9 << qint64(-16777211) << ""
                                   << "Arial,9,-16777211";
    QTest::newRow("not whole numbers") << "Arial,10.5,red"
                                       << "Arial" << 8 << qint64(65535) << ""
                                       << "Arial,8,65535";
    QTest::newRow("size zero") << "Arial,0,5"
                               << "Arial" << 8 << qint64(5) << ""
                               << "Arial,8,5";
}

// Each style flag is compared with the presence of its letter, so a row's styles column must list
// exactly the flags expected set. The written column is what FontToText makes of the font just
// read, not the stored text.
void TestIni::fontString()
{
    QFETCH(QString, stored);
    QFETCH(QString, face);
    QFETCH(int, size);
    QFETCH(qint64, color);
    QFETCH(QString, styles);
    QFETCH(QString, written);

    TCornerText corner;
    TextToFont(stored, corner);
    QVERIFY(corner.Font.has_value());
    QCOMPARE(corner.Font->family(), face);
    QCOMPARE(corner.Font->pointSize(), size);
    QCOMPARE(corner.FontColor, color);
    QCOMPARE(corner.Font->bold(), styles.contains(u'G'));
    QCOMPARE(corner.Font->italic(), styles.contains(u'I'));
    QCOMPARE(corner.Font->underline(), styles.contains(u'S'));
    QCOMPARE(corner.Font->strikeOut(), styles.contains(u'B'));
    QCOMPARE(FontToText(corner), written);

    // An empty string leaves the corner without a font, and no font writes an empty string.
    TextToFont(QString(), corner);
    QVERIFY(!corner.Font.has_value());
    QCOMPARE(FontToText(corner), QString());
}

// The stored text is the effect mode and colour. Mode 1 is outline, 2 is shadow, and any other
// mode sets neither and is written back as 0. A missing or unreadable colour becomes 0xFFFFFF,
// written as 16777215, and a hex colour is written back in decimal.
void TestIni::styleString_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<qint64>("color");
    QTest::addColumn<QString>("written");

    QTest::newRow("black shadow") << "2,0" << false << true << qint64(0) << "2,0";
    QTest::newRow("unknown mode") << "3,0" << false << false << qint64(0) << "0,0";
    QTest::newRow("red outline") << "1,255" << true << false << qint64(255) << "1,255";
    QTest::newRow("empty") << "" << false << false << qint64(0xFFFFFF) << "0,16777215";
    QTest::newRow("mode alone") << "1" << true << false << qint64(0xFFFFFF) << "1,16777215";
    QTest::newRow("empty colour") << "2," << false << true << qint64(0xFFFFFF) << "2,16777215";
    QTest::newRow("hex colour") << "1,0x10" << true << false << qint64(16) << "1,16";
    QTest::newRow("colour not a number") << "2,blue" << false << true << qint64(0xFFFFFF) << "2,16777215";
}

void TestIni::styleString()
{
    QFETCH(QString, stored);
    QFETCH(bool, outline);
    QFETCH(bool, shadow);
    QFETCH(qint64, color);
    QFETCH(QString, written);

    // Start from the opposite of the expected state: the reader must set every field.
    TCornerText corner;
    corner.Outline = !outline;
    corner.Shadow = !shadow;
    // color + 1 differs from the expected colour, so a reader that left EffectColor alone would
    // fail the check.
    corner.EffectColor = color + 1;
    TextToStyle(stored, corner);
    QCOMPARE(corner.Outline, outline);
    QCOMPARE(corner.Shadow, shadow);
    QCOMPARE(corner.EffectColor, color);
    QCOMPARE(StyleToText(corner), written);
}

// Runs the tests without a GUI application object; the moc include below supplies the Q_OBJECT
// code of a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
