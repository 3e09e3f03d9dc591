/*
 * Produces the user-facing text of errors in the active language. Each argument that carries a
 * known errno is first swapped for that cause's message when the active table has one. The error's
 * own line is then filled from the active table, or from the built-in French table when the active
 * table lacks it; a failed table load also appends the English text. ErrorHistoryText flattens any
 * text into one history line, and ErrorMessageKeys lists every key these lookups can use.
 */
#include "intl/ErrorTexts.h"

#include "intl/Language.h"

#include <cerrno>

namespace {
// The system causes the tables put in their language, by errno.
struct SystemText
{
    int code;
    const char* key;
};

// Each key is looked up by Msg under "Messages.", the same as the errors' own keys, and each also
// appears in ErrorMessageKeys.
const SystemText kSystemTexts[] = {
    {EACCES, "SysDenied"},  {ENOENT, "SysNoEntry"}, {ENOSPC, "SysNoSpace"}, {EMFILE, "SysTooMany"},
    {EROFS, "SysReadOnly"}, {ENOTDIR, "SysNotDir"}, {EISDIR, "SysIsDir"},   {EADDRINUSE, "SysInUse"},
};

QString argumentText(const ErrorArg& arg, const LanguageTable& active)
{
    for (const SystemText& s : kSystemTexts) {
        if (s.code != arg.systemCode())
            continue;
        const QString key = QString::fromLatin1(s.key);
        const QString text = Msg(active, key);
        // Msg returns the key itself when the line is missing or empty, so equality means there is
        // no translation: ENOENT without a "Messages.SysNoEntry" line keeps the argument's own
        // text.
        return text == key ? arg.text() : text;
    }
    return arg.text();
}

bool hasLine(const LanguageTable& table, const QString& key)
{
    // Tests for the line without Msg's fallback to the key, so a missing line and a line whose
    // text equals its key stay apart.
    return !table.value(QStringLiteral("Messages.") + key).isEmpty();
}

// The built-in French table, read once: the words errors fall back on.
const LanguageTable& designTable()
{
    // Built on the first call only, and thread-safe as a function-local static. An empty table
    // stands in when the resource cannot be read, so MsgFmt then yields the bare key.
    static const std::shared_ptr<const LanguageTable> table = [] {
        std::shared_ptr<const LanguageTable> t = BuiltInLanguageTable(QStringLiteral("FR"));
        return t ? t : std::make_shared<const LanguageTable>();
    }();
    return *table;
}

const LanguageTable& englishTable()
{
    static const std::shared_ptr<const LanguageTable> table = [] {
        std::shared_ptr<const LanguageTable> t = BuiltInLanguageTable(QStringLiteral("US"));
        return t ? t : std::make_shared<const LanguageTable>();
    }();
    return *table;
}
} // namespace

QString ErrorText(const PixError& error)
{
    const std::shared_ptr<const LanguageTable> active = ActiveLanguageTable();
    QStringList args;
    for (const ErrorArg& arg : error.args())
        args << argumentText(arg, *active);
    // The key is looked up in the active table first; the arguments are already translated by
    // then, whichever table ends up used.
    const QString key = errorKeyName(error.key());
    if (hasLine(*active, key))
        return MsgFmt(*active, key, args);
    QString text = MsgFmt(designTable(), key, args);
    // Raised when no table could be loaded: whoever reads it may not read French.
    if (error.key() == ErrorKey::NoTable || error.key() == ErrorKey::EmptyTable)
        text += QStringLiteral("\r\n") + MsgFmt(englishTable(), key, args);
    return text;
}

QString ErrorText(const std::exception& error)
{
    const auto* pix = dynamic_cast<const PixError*>(&error);
    return pix ? ErrorText(*pix) : QString::fromLocal8Bit(error.what());
}

QString ErrorHistoryText(const QString& context, const QString& errorText)
{
    QString text = errorText;
    // CR LF is replaced before the lone LF, or "a\r\nb" would keep a stray CR; in this order it
    // becomes "a¶ b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("¶ "));
    text.replace(u'\n', QStringLiteral("¶ "));
    return Msg(QStringLiteral("Erreur")) + context + text;
}

QString ErrorHistoryText(const QString& context, const std::exception& error)
{
    return ErrorHistoryText(context, ErrorText(error));
}

QStringList ErrorMessageKeys()
{
    QStringList keys;
    for (ErrorKey key : allErrorKeys())
        keys << errorKeyName(key);
    for (const SystemText& s : kSystemTexts)
        keys << QString::fromLatin1(s.key);
    return keys;
}
