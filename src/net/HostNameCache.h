#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>

// Host names of client addresses, each kept for a while once the name service has answered,
// an empty answer included. Callers that ask for an address whose lookup is under way wait for
// that one lookup instead of starting their own. Callable from any thread.
class HostNameCache
{
public:
    using Lookup = std::function<QString(const QString& address)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::minutes kKeep{10};

    // ReverseLookup and the steady clock unless given (tests).
    explicit HostNameCache(Lookup lookup = {}, Clock clock = {});

    // The cache behind IpToHostName.
    static HostNameCache& instance();

    QString lookup(const QString& address);
    void clear();

private:
    struct Entry
    {
        std::shared_future<QString> name;
        std::chrono::steady_clock::time_point asked;
    };

    std::chrono::steady_clock::time_point now() const;

    Lookup m_lookup;
    Clock m_clock;
    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
};
