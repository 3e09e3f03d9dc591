/*
 * Turns main()'s arguments into a CommandLine. Switches are looked for among all arguments after
 * the program name, whatever their position. Requests are looked for in order, and the scan for
 * them stops at the first one found.
 */
#include "platform/CommandLine.h"

bool CommandLine::hasSwitch(const QStringList& arguments, const QString& word)
{
    // The first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // A lone "-" or "/" is no switch. "-hide" and "/HIDE" both match "hide", but "--hide" does
        // not, since it leaves "-hide" after the first character.
        if (a.size() > 1 && (a.front() == u'-' || a.front() == u'/') &&
            a.mid(1).compare(word, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine c;
    c.hide = hasSwitch(arguments, QStringLiteral("hide"));
    c.unlocalize = hasSwitch(arguments, QStringLiteral("unlocalize"));
    c.fr = hasSwitch(arguments, QStringLiteral("FR"));
    c.us = hasSwitch(arguments, QStringLiteral("US"));
    // The loop ends once the request leaves Start, so "--version --help" gives Version.
    for (qsizetype i = 1; i < arguments.size() && c.request == Request::Start; ++i) {
        const QString& a = arguments.at(i);
        if (a == u"--help" || a == u"-h")
            c.request = Request::Help;
        else if (a == u"--version")
            c.request = Request::Version;
        else if (a == u"--timelapse") {
            c.request = Request::Timelapse;
            // DAY is whatever argument follows, even another option. OUT is taken only when the
            // next one does not start with '-', so "--timelapse D -hide" leaves it empty.
            if (i + 1 < arguments.size())
                c.timelapseDay = arguments.at(i + 1);
            if (i + 2 < arguments.size() && !arguments.at(i + 2).startsWith(u'-'))
                c.timelapseOut = arguments.at(i + 2);
        }
    }
    return c;
}

QStringList CommandLine::arguments(int argc, const char* const* argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}
