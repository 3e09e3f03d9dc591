#include "history/HistoryLog.h"

#include "net/HostName.h"
#include "platform/AtomicFile.h"
#include "platform/DateTimeText.h"
#include "platform/ProgramFolder.h"
#include "platform/Win1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>
#include <QThread>
#include <algorithm>

namespace {
// A field must stay on its line and in its column, whatever the caller passed.
QString oneField(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("¶ "));
    text.replace(u'\r', QStringLiteral("¶ "));
    text.replace(u'\n', QStringLiteral("¶ "));
    text.replace(u'\t', u' ');
    return text;
}
} // namespace

HistoryLog::HistoryLog(QObject* parent) : QObject(parent) {}

HistoryLog& HistoryLog::instance()
{
    static HistoryLog* log = [] {
        auto* created = new HistoryLog;
        // Rows must reach the windows on the main thread even when a worker logs first.
        if (QCoreApplication* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *log;
}

QString HistoryLog::filePath() const
{
    std::lock_guard lock(m_mutex);
    return filePathLocked();
}

QString HistoryLog::filePathLocked() const
{
    // Asked late, so that the program folder is known when the application exists.
    if (m_path.isEmpty())
        m_path = ProgramFolder::path() + QStringLiteral("pixamoor.log");
    return m_path;
}

void HistoryLog::setFilePath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

void HistoryLog::setOptions(bool useLimit, int limitSize, bool antiFlood)
{
    std::lock_guard lock(m_mutex);
    m_useLimit = useLimit;
    m_limitSize = std::max(0, limitSize);
    m_antiFlood = antiFlood;
}

bool HistoryLog::useLimit() const
{
    std::lock_guard lock(m_mutex);
    return m_useLimit;
}

int HistoryLog::limitSize() const
{
    std::lock_guard lock(m_mutex);
    return m_limitSize;
}

bool HistoryLog::antiFlood() const
{
    std::lock_guard lock(m_mutex);
    return m_antiFlood;
}

void HistoryLog::load()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    QFile file(filePathLocked());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw PixError(
            QStringLiteral("Impossible de lire le fichier %1 : %2").arg(file.fileName(), file.errorString()));
    m_lines = Win1252::decodeLines(file.readAll());
    m_serial += quint64(m_lines.size());
}

void HistoryLog::saveAtExit()
{
    std::lock_guard lock(m_mutex);
    if (!m_lines.isEmpty())
        writeLocked();
}

void HistoryLog::writeLocked()
{
    AtomicFile::write(filePathLocked(), Win1252::encodeLines(m_lines));
}

void HistoryLog::historize(const QString& message, const QString& details)
{
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_clock;
    }
    const QString stamp = DateTimeText::format(clock ? clock() : QDateTime::currentDateTime());

    QString shownDetails;
    if (!details.isEmpty()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_antiFlood) {
                const auto known = std::find_if(m_clients.begin(), m_clients.end(),
                                                [&details](const auto& c) { return c.first == details; });
                if (known != m_clients.end()) {
                    ++known->second.AccessCount;
                    known->second.LastAccess = stamp;
                    return;
                }
                TIP record;
                record.LastAccess = stamp;
                m_clients.append({details, record});
            }
        }
        // The name service may take its time: never under the lock.
        const QString host = lookupHost(details);
        shownDetails = details + QStringLiteral(" (") + host + u')';
    }

    const QString time = oneField(stamp);
    const QString text = oneField(message);
    shownDetails = oneField(shownDetails);
    const QString line = time + u'\t' + text + u'\t' + shownDetails;

    std::lock_guard lock(m_mutex);
    if (m_useLimit && m_lines.size() > m_limitSize)
        m_lines.remove(0, m_lines.size() - m_limitSize);
    m_lines.append(line);
    const quint64 serial = ++m_serial;
    writeLocked();

    // Posted under the lock so that rows arrive in the order of the lines; emitted later on this
    // object's thread, so that receivers run outside the lock.
    static const QMetaMethod rowAddedSignal = QMetaMethod::fromSignal(&HistoryLog::rowAdded);
    if (isSignalConnected(rowAddedSignal)) {
        QMetaObject::invokeMethod(
            this,
            [this, time, text, shownDetails, serial] { emit rowAdded(time, text, shownDetails, serial); },
            Qt::QueuedConnection);
    }
}

QStringList HistoryLog::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

HistoryLog::Snapshot HistoryLog::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return {m_lines, m_serial};
}

ClientTable HistoryLog::clients() const
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

void HistoryLog::setClock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void HistoryLog::setHostLookup(HostLookup lookup)
{
    std::lock_guard lock(m_mutex);
    m_hostLookup = std::move(lookup);
}

QString HistoryLog::lookupHost(const QString& address) const
{
    HostLookup lookup;
    {
        std::lock_guard lock(m_mutex);
        lookup = m_hostLookup;
    }
    return lookup ? lookup(address) : IpToHostName(address);
}

QStringList HistoryLog::splitLine(const QString& line)
{
    QStringList fields = line.split(u'\t');
    fields.resize(3);
    return fields;
}

void Historize(const QString& message, const QString& details)
{
    HistoryLog::instance().historize(message, details);
}
