#pragma once

#include <QStringList>

// Switches are arguments starting with '-' or '/', the word compared without regard to case.
struct CommandLine
{
    bool hide = false;
    bool unlocalize = false;
    bool fr = false;
    bool us = false;

    static CommandLine parse(const QStringList& arguments);
    static bool hasSwitch(const QStringList& arguments, const QString& word);
};
