#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

// The names of a process's threads as the system shows them; the test's own by default.
inline QStringList threadNames(const QString& pid = QStringLiteral("self"))
{
    QStringList names;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}
