#pragma once

#include "platform/CommandLine.h"

#include <QString>

// The answers to --help and --version, given before anything starts: no window, no program
// folder, no single-instance lock. The help speaks the language the switches or the user's
// locale choose (the settings are not read for it).
namespace CommandLineHelp {
// programName as the user typed it; its folder is left out.
QString helpText(const QString& programName);
QString versionText();
// Prints the text the command line asks for to standard output. Returns the exit code: 0, or 1
// with a message on standard error when the text could not be written.
int answer(const CommandLine& commandLine, const QString& programName);
} // namespace CommandLineHelp
