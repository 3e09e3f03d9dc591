#pragma once

#include <QDateTime>
#include <QString>

// A remote name made from a pattern for a picture taken at `when` (archive copies, and any other
// dated name). Each '/'-separated part is expanded on its own, so no code ever makes a folder:
// - "{yyyy}", "{MM}", "{dd}", "{HH}", "{mm}", "{ss}" (case-sensitive) give the year, month, day,
//   hour, minute and second with leading zeros: names that sort by date whatever the region;
//   any other "{...}" stays as typed;
// - the corner-text codes ("%dt", "%d", "%t", "%ld", "%lt") give the user's regional formats; a
//   part holding one is trimmed, and the characters a remote name cannot hold become '-'.
QString ExpandNameCodes(const QString& pattern, const QDateTime& when);
