#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// Where a corner reads its instant; each corner reads it once.
using CornerClock = std::function<QDateTime()>;

// The corner's text with its date and time codes replaced ("%dt", "%d", "%t", "%ld", "%lt", in
// that order, case-sensitive), in the user's regional formats, all from the one instant `now`.
// Characters 0 to 32 are trimmed from both ends and one blank is put on each side, so the result
// is never empty.
QString ExpandCornerCodes(const QString& text, const QDateTime& now);
// The same at the present instant.
QString ExpandCornerCodes(const QString& text);
