#pragma once

#include <QString>

// Compares two version texts: negative when a is older than b, 0 when equal, positive when newer.
// Dotted decimal numbers ("0.9.1.26") compare field by field as numbers, a missing field counting
// as 0, so 0.9.1.3 is older than 0.9.1.26 and 0.9.2 equals 0.9.2.0. When either text is anything
// else, the texts compare byte by byte (Windows-1252, unsigned), the longer winning on a common
// prefix.
int CompareVersions(const QString& a, const QString& b);
