/*
 * Creates or removes the session autostart entry that starts the program hidden at login.
 * entryPath uses XDG_CONFIG_HOME when it is absolute and ~/.config otherwise. entry builds the
 * desktop-entry text, whose Exec value quotes and escapes each argument. setEnabled writes that
 * text atomically with the running program's path, or deletes it; isEnabled only checks that the
 * file exists.
 */
#include "platform/Autostart.h"

#include "platform/AtomicFile.h"
#include "platform/PixError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {
// One argument of an Exec key: quoted when it holds anything but plain path characters, with
// the characters the quoting reserves escaped inside.
QString execArgument(const QString& argument)
{
    // Characters that may appear in an unquoted argument besides ASCII letters and digits.
    static const QString plain = QStringLiteral("/._+-=:,@");
    // Letters and digits count only below 128, so any non-ASCII character forces quotes; an empty
    // argument becomes "".
    const bool quiet = !argument.isEmpty() && std::all_of(argument.begin(), argument.end(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || plain.contains(c);
    });
    if (quiet)
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Inside the quotes these four characters get a backslash: a$b becomes "a\$b".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The Exec value as the file holds it: field codes and the string escapes applied last.
QString execValue(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& a : arguments)
        quoted << execArgument(a);
    QString value = quoted.join(u' ');
    // Percent signs are doubled so none reads as a field code. Backslashes are doubled after
    // quoting, as the file's string escape, so "a\$b" is stored as "a\\$b"; the reverse order
    // would lose that level.
    value.replace(u'%', QStringLiteral("%%"));
    value.replace(u'\\', QStringLiteral("\\\\"));
    // A line break would end the key: written as its escape, inside the quotes.
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\r', QStringLiteral("\\r"));
    value.replace(u'\t', QStringLiteral("\\t"));
    return value;
}
} // namespace

QString Autostart::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative value falls back to ~/.config.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/pixamoor.desktop");
}

bool Autostart::isEnabled()
{
    return QFileInfo::exists(entryPath());
}

QByteArray Autostart::entry(const QString& program, const QString& programHome)
{
    QStringList command;
    // Passing the home through env lets the program started at login use the same home as the one
    // that enabled autostart.
    if (!programHome.isEmpty())
        command << QStringLiteral("env") << QStringLiteral("PIXAMOOR_HOME=") + programHome;
    command << program << QStringLiteral("-hide");
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Pixamoor\n"
                                        "Exec=%1\n"
                                        "Icon=pixamoor\n"
                                        "Terminal=false\n")
                             .arg(execValue(command));
    return text.toUtf8();
}

void Autostart::setEnabled(bool enabled)
{
    const QString path = entryPath();
    // Disabling when no entry exists is not an error.
    if (!enabled) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw PixError(ErrorKey::RemoveFile, {path, ErrorArg::of(file)});
        return;
    }
    const QString folder = QFileInfo(path).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw PixError(ErrorKey::CreateFolder, {folder});
    QString home = qEnvironmentVariable("PIXAMOOR_HOME");
    if (!home.isEmpty())
        home = QDir(home).absolutePath();
    // Written with a sync, so a crash leaves the old entry or the new one, never part of one.
    AtomicFile::write(path, entry(QCoreApplication::applicationFilePath(), home));
}
