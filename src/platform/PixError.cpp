#include "platform/PixError.h"

#include <QStringList>

namespace {
// what(): the key and its arguments, for a debugger or a crash report; people read ErrorText().
std::string describe(ErrorKey key, const QList<ErrorArg>& args)
{
    QStringList texts;
    for (const ErrorArg& arg : args)
        texts << arg.text();
    QString out = errorKeyName(key);
    if (!texts.isEmpty())
        out += QStringLiteral(": ") + texts.join(QStringLiteral(", "));
    return out.toStdString();
}
} // namespace

PixError::PixError(ErrorKey key, const QList<ErrorArg>& args)
    : std::runtime_error(describe(key, args)), m_key(key), m_args(args)
{
}
