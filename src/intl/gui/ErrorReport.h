#pragma once

#include <exception>

// Shows an error's text, in the active language, in a message box over the active window (on
// standard error where nobody can answer one).
void reportError(const std::exception& e);
