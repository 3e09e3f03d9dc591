/*
 * Keeps the program's one active language table and the code last asked for, both behind a mutex,
 * and loads built-in tables from Qt resources by case-insensitive code. Readers copy the shared
 * pointer under the lock, so a swap never frees a table still in use. ReloadLanguage empties the
 * table, stores the chosen code, then loads it, and LoadLanguageTable throws PixError on a missing
 * or empty table. MsgFmt walks a message, reads each "%" directive through readDirective and fills
 * it through formatArgument.
 */
#include "intl/Language.h"

#include "platform/PixError.h"

#include <QDir>
#include <QFile>
#include <mutex>

// Outside any namespace, as the resource initialiser requires.
static void initLanguageResources()
{
    // The tables live in the core library's resources; a static library drops them unless asked for.
    static std::once_flag once;
    // call_once runs the resource registration a single time even when several threads reach it
    // together.
    std::call_once(once, [] { Q_INIT_RESOURCE(pixamoor); });
}

namespace {

const QString kResourceFolder = QStringLiteral(":/lang/");
const QString kResourceSuffix = QStringLiteral(".txt");

struct ActiveLanguage
{
    std::mutex mutex;
    // Starts empty rather than null, and SetActiveLanguageTable turns null into an empty table
    // too, so dereferencing ActiveLanguageTable() is always valid.
    std::shared_ptr<const LanguageTable> table = std::make_shared<const LanguageTable>();
    QString code;
};

ActiveLanguage& active()
{
    static ActiveLanguage language;
    return language;
}

// Resource names ignore letter case, as the code may come from a hand-edited settings file.
QString builtInTablePath(const QString& code)
{
    initLanguageResources();
    // Takes the first resource file whose name minus ".txt" matches case-insensitively: code "fr"
    // finds "FR.txt" and yields ":/lang/FR.txt".
    const QStringList files = QDir(kResourceFolder).entryList(QDir::Files);
    for (const QString& file : files) {
        if (file.endsWith(kResourceSuffix) &&
            file.chopped(kResourceSuffix.size()).compare(code, Qt::CaseInsensitive) == 0)
            return kResourceFolder + file;
    }
    // An empty path means no such table; BuiltInLanguageTable turns it into null.
    return QString();
}

bool isDigit(QChar c)
{
    // ASCII digits only, since QChar::isDigit also accepts digits of other scripts that toInt
    // would not read as a width.
    return c >= u'0' && c <= u'9';
}

// Widths and precisions past this are no directive of ours: a table could otherwise ask for a
// text of gigabytes.
constexpr int kWidest = 1000;

// One "%[-][width][.precision]type" directive at `pos` (just after the "%"). Returns the length
// read, 0 when it is not a directive we fill.
qsizetype readDirective(const QString& text, qsizetype pos, bool& left, int& width, int& precision,
                        QChar& type)
{
    qsizetype i = pos;
    left = i < text.size() && text.at(i) == u'-';
    if (left)
        ++i;
    width = -1;
    precision = -1;
    const qsizetype widthStart = i;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    // Digits past an int count as too wide.
    const auto number = [&text](qsizetype from, qsizetype to) {
        bool ok = false;
        const int value = text.mid(from, to - from).toInt(&ok);
        // toInt fails on digits past an int, and kWidest + 1 makes the check below reject them.
        return ok ? value : kWidest + 1;
    };
    if (i > widthStart)
        width = number(widthStart, i);
    if (i < text.size() && text.at(i) == u'.') {
        const qsizetype precisionStart = ++i;
        while (i < text.size() && isDigit(text.at(i)))
            ++i;
        // A "." without digits means precision 0, as in printf.
        precision = i > precisionStart ? number(precisionStart, i) : 0;
    }
    // A "%" at the end of the text, after its flags and numbers, or with a number above kWidest is
    // left unfilled.
    if (i >= text.size() || width > kWidest || precision > kWidest)
        return 0;
    // Lower-cased, so "%S" and "%D" are filled too.
    type = text.at(i).toLower();
    if (type != u's' && type != u'd')
        return 0;
    // The length counts from `pos` through the type letter: for "%-5.2s", i stops on "s" four
    // characters past `pos`, so 5 is returned.
    return i + 1 - pos;
}

QString formatArgument(const QString& arg, bool left, int width, int precision, QChar type)
{
    QString value = arg;
    if (type == u's' && precision >= 0)
        value.truncate(precision);
    // Arguments arrive as text, so zero padding goes between an optional leading minus and the
    // rest: "-7" with "%.3d" gives "-007". The text is not checked to be a number.
    if (type == u'd' && precision > 0) {
        const bool negative = value.startsWith(u'-');
        QString digits = negative ? value.mid(1) : value;
        if (digits.size() < precision)
            digits.prepend(QString(precision - digits.size(), u'0'));
        value = negative ? u'-' + digits : digits;
    }
    // Width pads with spaces on the side given by "-" and never shortens: "ab" with "%-4s" gives
    // "ab  ".
    if (width > value.size())
        value = left ? value.leftJustified(width) : value.rightJustified(width);
    return value;
}

} // namespace

std::shared_ptr<const LanguageTable> ActiveLanguageTable()
{
    ActiveLanguage& language = active();
    std::lock_guard lock(language.mutex);
    // The pointer is copied under the lock; the caller keeps that table alive even if another is
    // swapped in after.
    return language.table;
}

void SetActiveLanguageTable(std::shared_ptr<const LanguageTable> table)
{
    if (!table)
        table = std::make_shared<const LanguageTable>();
    ActiveLanguage& language = active();
    std::lock_guard lock(language.mutex);
    language.table.swap(table);
    // the old table is released outside the lock, when `table` goes out of scope
}

QString LanguageCode()
{
    ActiveLanguage& language = active();
    std::lock_guard lock(language.mutex);
    return language.code;
}

QStringList BuiltInLanguageCodes()
{
    initLanguageResources();
    QStringList codes;
    // Sorted by file name and upper-cased, so "fr.txt" is listed as "FR".
    const QStringList files = QDir(kResourceFolder).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (file.endsWith(kResourceSuffix))
            codes.append(file.chopped(kResourceSuffix.size()).toUpper());
    }
    return codes;
}

std::shared_ptr<const LanguageTable> BuiltInLanguageTable(const QString& code)
{
    const QString path = builtInTablePath(code);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return nullptr;
    // Read anew on every call: each caller gets its own table.
    return std::make_shared<const LanguageTable>(LanguageTable::fromBytes(file.readAll()));
}

void LoadLanguageTable(const QString& code)
{
    std::shared_ptr<const LanguageTable> table = BuiltInLanguageTable(code);
    if (!table)
        throw PixError(ErrorKey::NoTable, {code, BuiltInLanguageCodes().join(QStringLiteral(", "))});
    if (table->isEmpty())
        throw PixError(ErrorKey::EmptyTable, {code});
    SetActiveLanguageTable(std::move(table));
}

QString ReloadLanguage(const LanguageChoice& choice)
{
    // Emptied first so that, should the load below throw, messages fall back to their keys instead
    // of a previous language.
    SetActiveLanguageTable(nullptr);
    const QString code = choice.choose(UserLanguage());
    {
        ActiveLanguage& language = active();
        std::lock_guard lock(language.mutex);
        // Stored before loading, so LanguageCode reports the code asked for even when its table
        // fails to load.
        language.code = code;
    }
    LoadLanguageTable(code);
    return code;
}

QLocale::Language UserLanguage()
{
    // Read on the first call only; later changes to the system locale are not seen.
    static const QLocale::Language language = QLocale::system().language();
    return language;
}

QString Msg(const LanguageTable& table, const QString& key)
{
    const QString value = table.value(QStringLiteral("Messages.") + key);
    // An empty value counts as missing, so a line "key=" also yields the key.
    return value.isEmpty() ? key : LanguageTable::withLineBreaks(value);
}

QString Msg(const QString& key)
{
    return Msg(*ActiveLanguageTable(), key);
}

QString MsgFmt(const QString& key, const QStringList& args)
{
    return MsgFmt(*ActiveLanguageTable(), key, args);
}

QString MsgFmt(const LanguageTable& table, const QString& key, const QStringList& args)
{
    const QString text = Msg(table, key);
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Ordinary characters and a lone "%" at the very end are copied as they are.
        if (c != u'%' || i + 1 >= text.size()) {
            out.append(c);
            continue;
        }
        // "%%" writes one "%" and skips both characters, so it never takes an argument.
        if (text.at(i + 1) == u'%') {
            out.append(u'%');
            ++i;
            continue;
        }
        bool left = false;
        int width = -1;
        int precision = -1;
        QChar type;
        const qsizetype length = readDirective(text, i + 1, left, width, precision, type);
        // The "%" alone is copied and the loop goes on, so the rest of the directive comes out as
        // plain text: "%d" with no argument left stays "%d". `next` advances only when a directive
        // is filled.
        if (length == 0 || next >= args.size()) {
            out.append(c); // not ours, or nothing left to put there: keep it as written
            continue;
        }
        out.append(formatArgument(args.at(next++), left, width, precision, type));
        // Skips the directive's characters; the loop's own increment steps past its type letter.
        i += length;
    }
    return out;
}
