/*
 * Works out the program's folder once, under a mutex, and keeps it until reset(). resolve() uses
 * it to place names that do not already lead to a file.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace {
std::mutex g_mutex;
QString g_path;

QString withSlash(QString p)
{
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

QString compute()
{
    const QString home = qEnvironmentVariable("PIXAMOOR_HOME");
    if (!home.isEmpty()) {
        // The folder is made at once, so files can be written there. A relative value becomes
        // absolute against the working directory.
        QDir().mkpath(home);
        return withSlash(QDir(home).absolutePath());
    }
    const QString exeDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // The executable's folder must already exist and be writable. It is never created here.
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable() && !ProgramFolder::isInstalled(exeDir))
        return withSlash(exeDir);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = data + QStringLiteral("/pixamoor");
    // $XDG_DATA_HOME is used as given. When it is unset, ~/.local/share is used.
    QDir().mkpath(dir);
    return withSlash(dir);
}
} // namespace

QString ProgramFolder::path()
{
    std::lock_guard lock(g_mutex);
    // An empty cache means not computed yet, since compute() never returns an empty path.
    if (g_path.isEmpty())
        g_path = compute();
    return g_path;
}

QString ProgramFolder::resolve(const QString& fileName)
{
    // An existing relative name stays relative to the working directory. If "a.jpg" exists there,
    // it comes back as is; if not, it becomes path() + "a.jpg".
    if (fileName.isEmpty() || QFileInfo::exists(fileName))
        return fileName;
    if (QDir::isAbsolutePath(fileName))
        return fileName;
    return path() + fileName;
}

bool ProgramFolder::isInstalled(const QString& executableFolder)
{
    return QFileInfo::exists(executableFolder + QStringLiteral("/../share/applications/pixamoor.desktop"));
}

void ProgramFolder::reset()
{
    std::lock_guard lock(g_mutex);
    g_path.clear();
}
