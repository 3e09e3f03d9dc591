/*
 * Collects picture copies handed to keep() in a bounded queue under one mutex, and writes them on
 * a single worker thread that the first copy starts. The worker takes copies front first and
 * writes each one through m_writer, which defaults to JpegCodec::writeFile. It prunes old files
 * once per capture date and reports each copy's error text and the drop count to the listener. The
 * destructor sets the stop flag, empties the queue and joins the thread, so only a copy already
 * taken off the queue gets finished. fileName and prune share one date format, so prune only
 * matches names that fileName produced.
 */
#include "imaging/LocalArchive.h"

#include "imaging/JpegCodec.h"
#include "intl/ErrorTexts.h"
#include "platform/PixError.h"
#include "platform/ThreadName.h"

#include <QDir>
#include <QRegularExpression>

#include <exception>

namespace {
// The fields run from largest to smallest with zero padding, so the 15-character stem sorts by
// capture time as plain text.
const QString kFormat = QStringLiteral("yyyyMMdd-HHmmss");
} // namespace

LocalArchive::LocalArchive(Listener listener)
    : m_listener(std::move(listener)), m_writer(&JpegCodec::writeFile)
{
}

LocalArchive::~LocalArchive()
{
    {
        std::lock_guard lock(m_mutex);
        // The queue is emptied under the lock, so the woken worker finds only m_stop and returns;
        // a copy already in write() still finishes, and its listener call comes first.
        m_stop = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QString LocalArchive::fileName(const QDateTime& when)
{
    return when.toString(kFormat) + QStringLiteral(".jpg");
}

void LocalArchive::keep(const QByteArray& jpeg, const QDateTime& when, const QString& folder, int days)
{
    if (folder.trimmed().isEmpty())
        return;
    // The folder is made to end in '/' here, so write() can append fileName directly.
    Copy copy{jpeg, when, folder.endsWith(u'/') ? folder : folder + u'/', days};
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(copy));
        // With kBacklog 20, a 21st waiting copy pushes out the oldest, so at most 20 ever wait,
        // and m_dropped counts the ones lost.
        if (int(m_waiting.size()) > kBacklog) {
            m_waiting.pop_front();
            ++m_dropped;
        }
        // The thread is started under the lock, so two first calls cannot both start it; from here
        // on the thread reads m_writer without locking.
        if (!m_thread.joinable())
            m_thread = std::thread([this] {
                setThreadName("pxm-archive");
                run();
            });
    }
    m_wake.notify_one();
}

void LocalArchive::run()
{
    for (;;) {
        Copy copy;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wakes and a notify that came before the worker began
            // to wait.
            m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            copy = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // This runs without the lock, so keep() never waits on the disk.
        const QString error = write(copy);
        int dropped = 0;
        {
            // The copies dropped are told once the disk has caught up, not at every copy.
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty())
                dropped = std::exchange(m_dropped, 0);
        }
        // This is called outside the lock, so a listener that calls keep() does not block on the
        // mutex.
        if (m_listener)
            m_listener(error, dropped);
    }
}

QString LocalArchive::write(const Copy& copy)
{
    // Nothing may escape the thread: a failure becomes the copy's error.
    try {
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(copy.folder))
            throw PixError(ErrorKey::CreateFolder, {copy.folder});
        m_writer(copy.folder + fileName(copy.when), copy.jpeg);
        // m_lastPrune is touched only on this thread. Pruning follows the first successful write
        // of each capture date.
        if (copy.days > 0 && m_lastPrune != copy.when.date()) {
            m_lastPrune = copy.when.date();
            prune(copy.folder, copy.days, copy.when);
        }
        return QString();
    } catch (const std::exception& e) {
        return ErrorText(e);
    } catch (...) {
        return ErrorText(PixError(ErrorKey::Unknown));
    }
}

int LocalArchive::prune(const QString& folder, int days, const QDateTime& now)
{
    if (days <= 0)
        return 0;
    static const QRegularExpression ours(QStringLiteral("^(\\d{8}-\\d{6})\\.jpg$"));
    // The limit keeps the capture's time of day. With days 7, a file dated 7 days and one second
    // earlier goes, while one dated 6 days and 23 hours earlier stays.
    const QDateTime limit = now.addDays(-days);
    QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
        const QRegularExpressionMatch m = ours.match(name);
        // A name with anything extra, such as a " (1)" suffix, does not match and is left alone.
        if (!m.hasMatch())
            continue;
        const QDateTime taken = QDateTime::fromString(m.captured(1), kFormat);
        // isValid skips a name that matches the pattern but holds an impossible value, such as
        // month 13.
        if (taken.isValid() && taken < limit && dir.remove(name))
            ++removed;
    }
    return removed;
}
