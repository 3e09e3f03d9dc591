#pragma once

#include <QStringList>

// Switches are arguments starting with '-' or '/', the word compared without regard to case.
// Besides them, the GNU options --help (or -h) and --version, written exactly so, ask for a text
// instead of a start; the first one given wins. So does --timelapse DAY [OUT], which makes a
// video and exits.
struct CommandLine
{
    enum class Request { Start, Help, Version, Timelapse };

    Request request = Request::Start;
    bool hide = false;
    bool unlocalize = false;
    bool fr = false;
    bool us = false;
    // --timelapse: the day as typed (checked by its runner) and the output file, or empty.
    QString timelapseDay;
    QString timelapseOut;

    static CommandLine parse(const QStringList& arguments);
    // The arguments of main(), the program's name first.
    static QStringList arguments(int argc, const char* const* argv);
    static bool hasSwitch(const QStringList& arguments, const QString& word);
};
