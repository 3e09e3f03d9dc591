#pragma once

#include <QByteArray>
#include <string_view>

// The viewer page at /view: the picture swapped in without flicker, its time, and a button for
// the live stream, in French or English. Static HTML, CSS and script from the resources; the
// words come from the language tables.
namespace ViewerPage {
// French or English by the browser's Accept-Language (the first of the two it likes best);
// interfaceFrench when it names neither.
bool prefersFrench(std::string_view acceptLanguage, bool interfaceFrench);
// The page in that language, made once.
QByteArray html(bool french);
} // namespace ViewerPage
