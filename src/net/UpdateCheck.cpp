#include "net/UpdateCheck.h"

#include "net/UpdateAnswer.h"
#include "net/UpdateFetch.h"
#include "net/VersionCompare.h"
#include "platform/LogCategories.h"
#include "platform/ThreadName.h"

#include <QByteArray>
#include <QMetaObject>

UpdateCheck::UpdateCheck(const QString& plainVersion, QObject* parent)
    : QObject(parent), m_plainVersion(plainVersion), m_clock([] { return QDateTime::currentDateTime(); }),
      m_mayReach(Reach::systemAllows)
{
    qRegisterMetaType<UpdateOutcome>();
}

UpdateCheck::~UpdateCheck()
{
    m_abort = true;
    if (m_thread.joinable())
        m_thread.join();
}

void UpdateCheck::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void UpdateCheck::setReachable(std::function<bool(const QString&)> mayReach)
{
    m_mayReach = std::move(mayReach);
}

QDateTime UpdateCheck::now() const
{
    return m_clock();
}

bool UpdateCheck::start(const QString& url, bool silent)
{
    if (m_running)
        return false;
    // The previous worker has already handed its result over; it is at most finishing its return.
    if (m_thread.joinable())
        m_thread.join();
    UpdateFetch::initialise();
    qCDebug(lcUpdate).noquote() << "update check of" << url;
    m_running = true;
    m_silent = silent;
    m_url = url;
    m_thread = std::thread([this, url, mayReach = m_mayReach] {
        setThreadName("pxm-update");
        try {
            UpdateFetch::Result r = UpdateFetch::fetch(url, m_abort, mayReach);
            if (r.aborted)
                return;
            // Queued to this object, which joins this thread before it goes.
            QMetaObject::invokeMethod(
                this,
                [this, error = std::move(r.error), answer = std::move(r.answer)] { fetched(error, answer); },
                Qt::QueuedConnection);
        } catch (...) {
            // fetch() reports its own failures; only memory can run out here, and nothing
            // is left to report it with.
        }
    });
    return true;
}

void UpdateCheck::fetched(const QString& error, const QByteArray& answer)
{
    m_running = false;
    qCDebug(lcUpdate).noquote() << "update check answered:" << answer.size() << "bytes" << error;
    emit finished(evaluate(error, answer, m_silent, m_url, m_plainVersion, now()));
}

UpdateOutcome UpdateCheck::evaluate(const QString& error, const QByteArray& answer, bool silent,
                                    const QString& url, const QString& plainVersion, const QDateTime& now)
{
    UpdateOutcome outcome;
    outcome.silent = silent;
    if (!error.isEmpty()) {
        outcome.kind = UpdateOutcome::Kind::Failed;
        outcome.errorText = error;
        return outcome;
    }
    if (answer.isEmpty()) {
        outcome.kind = UpdateOutcome::Kind::Empty;
        return outcome;
    }
    outcome.checkedAt = now;
    const UpdateAnswer parsed = UpdateAnswer::parse(answer);
    if (parsed.hasUrl && parsed.url != url) {
        if (UpdateFetch::isWebAddress(parsed.url)) {
            outcome.kind = UpdateOutcome::Kind::Moved;
            outcome.url = parsed.url;
            return outcome;
        }
        // Only a web address may become the next one: anything else (a local file...) is
        // ignored and noted, and the answer read as if it named no address.
        outcome.refusedUrl = parsed.url;
    }
    outcome.version = parsed.version;
    outcome.kind = !parsed.version.isEmpty() && CompareVersions(parsed.version, plainVersion) > 0
                       ? UpdateOutcome::Kind::NewVersion
                       : UpdateOutcome::Kind::NoNewVersion;
    return outcome;
}
