/*
 * Keeps the history in memory as text lines with their Windows-1252 bytes, and writes them through
 * a HistoryFile. A write appends only the new bytes, or rewrites the whole file. add makes one
 * tab-separated line per entry and joins it to the open Batch; with anti-flood, a known address is
 * only counted. historize then writes or waits for that batch itself, while post leaves it to the
 * writer thread, which lets a burst gather before a rewrite. commitLocked is the only caller of
 * the file's writes, and m_writing with m_written keeps one writer at a time. Rows from successful
 * writes reach the object's thread through deliverRows, throttled to kRowInterval.
 */
#include "history/HistoryLog.h"

#include "model/Metrics.h"
#include "platform/DateTimeText.h"
#include "platform/LogCategories.h"
#include "platform/PixError.h"
#include "platform/ProgramFolder.h"
#include "platform/ThreadName.h"
#include "platform/Win1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {
// A field must stay on its line and in its column, whatever the caller passed.
QString oneField(QString text)
{
    // CRLF is replaced first so it becomes one mark, not two: "a\r\nb" gives "a¶ b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("¶ "));
    text.replace(u'\r', QStringLiteral("¶ "));
    text.replace(u'\n', QStringLiteral("¶ "));
    // Tabs separate the columns, so a tab inside a field would shift the ones after it.
    text.replace(u'\t', u' ');
    return text;
}

} // namespace

HistoryLog::HistoryLog(QObject* parent) : QObject(parent)
{
    m_sinceStart.start();
    // The writer thread lives as long as the object; the destructor joins it.
    m_writer = std::thread([this] {
        setThreadName("pxm-history");
        writerLoop();
    });
}

HistoryLog::~HistoryLog()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the writer's wait predicate sees it.
        m_stopping = true;
    }
    m_work.notify_one();
    // The writer writes what still waits before it ends.
    if (m_writer.joinable())
        m_writer.join();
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
    // The kept descriptor belongs to the old file: the next write starts the new one whole.
    m_rewrite = true;
}

void HistoryLog::setOptions(bool useLimit, int limitSize, bool antiFlood)
{
    std::lock_guard lock(m_mutex);
    m_useLimit = useLimit;
    // A negative limit is clamped to 0.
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
        throw PixError(ErrorKey::ReadFile, {file.fileName(), ErrorArg::of(file)});
    const QByteArray bytes = file.readAll();
    m_lines = Win1252::decodeLines(bytes);
    m_encoded.clear();
    m_encoded.reserve(m_lines.size());
    for (const QString& line : std::as_const(m_lines))
        m_encoded.append(Win1252::encode(line) + "\r\n");
    // Row serials keep counting past the lines already loaded.
    m_serial += quint64(m_lines.size());
    // Appending is right only when the file is byte for byte what we would have written.
    m_rewrite = m_encoded.join() != bytes;
}

void HistoryLog::saveAtExit()
{
    std::unique_lock lock(m_mutex);
    if (m_lines.isEmpty())
        return;
    // Waits for any writer in progress, then forces a full rewrite and throws its error.
    m_written.wait(lock, [this] { return !m_writing; });
    m_rewrite = true;
    if (const std::optional<PixError> error = commitLocked(lock))
        throw *error;
}

std::optional<PixError> HistoryLog::commitLocked(std::unique_lock<std::mutex>& lock)
{
    m_writing = true;
    // Takes the open batch with its bytes and rows; entries added from here on start a new batch.
    const std::shared_ptr<Batch> batch = std::exchange(m_open, nullptr);
    const QByteArray appended = std::exchange(m_openBytes, QByteArray());
    HistoryRows rows = std::exchange(m_openRows, HistoryRows());
    m_file.setPath(filePathLocked());
    // The whole file is written when a rewrite is pending or the file on disk is no longer the one
    // last written.
    const bool whole = m_rewrite || !m_file.canAppend();
    const QByteArray bytes = whole ? m_encoded.join() : appended;
    if (whole)
        m_lastRewrite = std::chrono::steady_clock::now();
    // Set before the lock goes: an entry that trims meanwhile asks for the next rewrite.
    m_rewrite = false;
    // The file I/O runs without the lock so add and post go on meanwhile.
    lock.unlock();

    std::optional<PixError> error;
    try {
        if (whole)
            m_file.rewrite(bytes);
        else
            m_file.append(bytes);
    } catch (const PixError& e) {
        error = e;
    }

    qCDebug(lcHistory).noquote() << (whole ? "rewrote" : "appended") << bytes.size() << "bytes"
                                 << (error ? "(failed)" : "");
    lock.lock();
    // Rows are delivered only after a successful write. After a failure the file's state is
    // unknown, so the next write is a rewrite.
    if (!error)
        queueRowsLocked(std::move(rows));
    else
        m_rewrite = true;
    // Marking the batch done releases every historize caller waiting on it; each rethrows the same
    // error.
    if (batch) {
        batch->done = true;
        batch->error = error;
    }
    m_writing = false;
    m_written.notify_all();
    // Posted entries that came while someone else wrote.
    if (m_open && m_writerIdle)
        m_work.notify_one();
    return error;
}

void HistoryLog::queueRowsLocked(HistoryRows rows)
{
    static const QMetaMethod rowsAddedSignal = QMetaMethod::fromSignal(&HistoryLog::rowsAdded);
    // With no receiver connected, rows are dropped rather than kept.
    if (rows.isEmpty() || !isSignalConnected(rowsAddedSignal))
        return;
    m_outRows.append(std::move(rows));
    // One queued delivery at a time; rows from later commits join the pending one.
    if (!m_rowsPosted) {
        m_rowsPosted = true;
        QMetaObject::invokeMethod(this, &HistoryLog::deliverRows, Qt::QueuedConnection);
    }
}

void HistoryLog::deliverRows()
{
    const qint64 now = m_sinceStart.elapsed();
    // Throttled: with the last delivery 30 ms ago, the call is rescheduled kRowInterval − 30 ms
    // later. m_rowsPosted stays true, so rows arriving meanwhile join that delivery.
    if (m_lastDelivery >= 0 && now - m_lastDelivery < kRowInterval) {
        QTimer::singleShot(kRowInterval - (now - m_lastDelivery), this, &HistoryLog::deliverRows);
        return;
    }
    m_lastDelivery = now;
    HistoryRows rows;
    {
        std::lock_guard lock(m_mutex);
        rows.swap(m_outRows);
        m_rowsPosted = false;
    }
    // Emitted outside the lock: receivers may read the log.
    if (!rows.isEmpty())
        emit rowsAdded(rows);
}

std::shared_ptr<HistoryLog::Batch> HistoryLog::add(const QString& message, const QString& details)
{
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        // The clock is copied under the lock and called outside it.
        clock = m_clock;
    }
    // The system's time: the text of this second is made once, not for each entry.
    const QString stamp = clock ? DateTimeText::format(clock()) : DateTimeText::now();

    QString shownDetails;
    if (!details.isEmpty()) {
        {
            std::lock_guard lock(m_mutex);
            // A known address only counts a repeat and returns null, so the caller writes nothing.
            // A new one is recorded before its line is made.
            if (m_antiFlood) {
                const auto known = std::find_if(m_clients.begin(), m_clients.end(),
                                                [&details](const auto& c) { return c.first == details; });
                if (known != m_clients.end()) {
                    ++known->second.AccessCount;
                    known->second.LastAccess = stamp;
                    return nullptr;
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
    // Three columns: time, message, and details with the host.
    const QString line = time + u'\t' + text + u'\t' + shownDetails;
    const QByteArray bytes = Win1252::encode(line) + "\r\n";

    std::lock_guard lock(m_mutex);
    // Trimming runs before the append. With limit 100 and 101 lines, one line goes and the new one
    // makes 101 again, so the log holds at most limit + 1 lines. Dropping the head means the file
    // must be rewritten.
    if (m_useLimit && m_lines.size() > m_limitSize) {
        const qsizetype excess = m_lines.size() - m_limitSize;
        m_lines.remove(0, excess);
        m_encoded.remove(0, excess);
        m_rewrite = true;
    }
    m_lines.append(line);
    m_encoded.append(bytes);
    const quint64 serial = ++m_serial;
    // Every entry until the next commit shares this batch.
    if (!m_open)
        m_open = std::make_shared<Batch>();
    m_openBytes += bytes;
    m_openRows.append(HistoryRow{time, text, shownDetails, serial});
    if (Metrics* metrics = m_metrics.load(std::memory_order_relaxed))
        metrics->historyWritten();
    return m_open;
}

void HistoryLog::historize(const QString& message, const QString& details)
{
    const std::shared_ptr<Batch> batch = add(message, details);
    if (!batch)
        return;
    std::unique_lock lock(m_mutex);
    // Either the writer of the moment takes this line along with the others that arrive while it
    // writes, or this caller becomes the writer.
    m_written.wait(lock, [this, &batch] { return batch->done || !m_writing; });
    // A commit made here may carry other callers' lines too.
    if (!batch->done)
        commitLocked(lock);
    if (batch->error)
        throw *batch->error;
}

void HistoryLog::post(const QString& message, const QString& details)
{
    const std::shared_ptr<Batch> batch = add(message, details);
    if (!batch)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Only a writer waiting for work needs a call; while it gathers, entries just join.
        wake = m_writerIdle;
    }
    if (wake)
        m_work.notify_one();
}

bool HistoryLog::countRepeat(const QString& address)
{
    std::unique_lock lock(m_mutex);
    // Unlike add, an unknown address is not recorded here.
    if (!m_antiFlood || address.isEmpty())
        return false;
    QString stamp;
    if (m_clock) {
        const Clock clock = m_clock;
        // The clock is called with the lock released.
        lock.unlock();
        stamp = DateTimeText::format(clock());
        lock.lock();
    } else {
        stamp = DateTimeText::now();
    }
    const auto known = std::find_if(m_clients.begin(), m_clients.end(),
                                    [&address](const auto& c) { return c.first == address; });
    if (known == m_clients.end())
        return false;
    ++known->second.AccessCount;
    known->second.LastAccess = stamp;
    return true;
}

void HistoryLog::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_writerIdle = true;
        // Wakes for a batch when no one is writing, or for a stop with nothing left, so pending
        // entries are written before the thread ends.
        m_work.wait(lock, [this] { return (m_open && !m_writing) || (m_stopping && !m_open); });
        m_writerIdle = false;
        if (!m_open)
            return;
        // A rewrite costs the whole file: while a burst lasts, let its entries gather first.
        if (m_rewrite && !m_stopping) {
            const auto due = m_lastRewrite + std::chrono::milliseconds(kGatherMs);
            if (std::chrono::steady_clock::now() < due) {
                m_work.wait_until(lock, due, [this] { return m_stopping; });
                continue;
            }
        }
        commitLocked(lock);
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
    // Lines and serial are read under one lock, so they match.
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
    // Without a lookup the host is empty and the details read "address ()".
    return lookup ? lookup(address) : QString();
}

QStringList HistoryLog::splitLine(const QString& line)
{
    QStringList fields = line.split(u'\t');
    // Missing columns become empty strings, and anything after a third tab is dropped.
    fields.resize(3);
    return fields;
}
