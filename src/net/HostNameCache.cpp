#include "net/HostNameCache.h"

#include "net/HostName.h"

HostNameCache::HostNameCache(Lookup lookup, Clock clock)
    : m_lookup(lookup ? std::move(lookup) : Lookup(ReverseLookup)), m_clock(std::move(clock))
{
}

HostNameCache& HostNameCache::instance()
{
    static HostNameCache cache;
    return cache;
}

std::chrono::steady_clock::time_point HostNameCache::now() const
{
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

QString HostNameCache::lookup(const QString& address)
{
    std::promise<QString> promise;
    std::shared_future<QString> name;
    {
        std::lock_guard lock(m_mutex);
        const auto time = now();
        const auto it = m_entries.constFind(address);
        if (it != m_entries.constEnd() && time - it->asked < kKeep) {
            name = it->name;
        } else {
            // Forget every stale answer now and then, so that a long run keeps a small table.
            if (m_entries.size() > 4096) {
                for (auto e = m_entries.begin(); e != m_entries.end();) {
                    if (time - e->asked >= kKeep)
                        e = m_entries.erase(e);
                    else
                        ++e;
                }
            }
            m_entries.insert(address, Entry{promise.get_future().share(), time});
        }
    }
    if (name.valid())
        return name.get();

    // This caller asks the name service, outside the lock; the others wait for its answer.
    QString answer;
    try {
        answer = m_lookup(address);
    } catch (...) {
        answer.clear();
    }
    promise.set_value(answer);
    return answer;
}

void HostNameCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}
