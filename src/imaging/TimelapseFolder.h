#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

struct Settings;

// The daily videos' folder and the archive pictures they are made of. Videos are named
// yyyy-MM-dd.mp4 after their day; only files named so are ever pruned or served.
namespace TimelapseFolder {
// The folder of the settings, ending with '/': Timelapse/ in the program folder when empty.
QString folder(const Settings& settings);
QString videoName(const QDate& day);
// The day of a video's name, or an invalid date for any other name.
QDate dayOf(const QString& fileName);
// The newest video of folder (the latest day), as a full path; empty when there is none.
QString newestVideo(const QString& folder);
// Removes the videos of days more than keep days before today; keep 0 removes none. Returns how
// many were removed.
int prune(const QString& folder, int keep, const QDate& today);
// The archive's pictures of that day (yyyyMMdd-HHmmss.jpg), full paths in name order: the order
// they were taken.
QStringList dayPictures(const QString& archiveFolder, const QDate& day);
} // namespace TimelapseFolder
