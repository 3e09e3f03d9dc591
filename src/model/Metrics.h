#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

// The program's running counts for the web server's /metrics, in Prometheus' text format. Every
// part bumps its own counters where the events happen: plain atomics, no lock, so that counting
// costs next to nothing on the paths it watches. Owned by the core, handed to the parts; callable
// from any thread.
class Metrics
{
public:
    enum class Protocol { Ftp, Ftps, Sftp, Other, Count };
    enum class Status { Ok, NotModified, BadRequest, Unauthorized, TooMany, ServerError, Count };

    // A count and a sum of seconds, as a summary without quantiles.
    class Timing
    {
    public:
        void add(std::chrono::nanoseconds took);
        quint64 count() const { return m_count.load(std::memory_order_relaxed); }
        double seconds() const { return double(m_ns.load(std::memory_order_relaxed)) / 1e9; }

    private:
        std::atomic<quint64> m_count{0};
        std::atomic<quint64> m_ns{0};
    };

    static Protocol protocolOf(const QString& name);
    static int statusCode(Status status);

    void captured(std::chrono::nanoseconds took);
    void setCameraConnected(bool connected) { m_cameraConnected.store(connected, std::memory_order_relaxed); }
    // The newest picture's time, ms since the epoch.
    void pictureMade(qint64 ms) { m_lastPictureMs.store(ms, std::memory_order_relaxed); }
    void uploaded(Protocol protocol, bool ok, std::chrono::nanoseconds took);
    void answered(Status status, qint64 bytes);
    // Bytes written to a web client beyond an answer's start (the stream's parts).
    void sent(qint64 bytes)
    {
        m_bytesSent.fetch_add(quint64(std::max<qint64>(0, bytes)), std::memory_order_relaxed);
    }
    void frameEncoded() { m_framesEncoded.fetch_add(1, std::memory_order_relaxed); }
    void historyWritten() { m_historyEntries.fetch_add(1, std::memory_order_relaxed); }

    quint64 captures() const { return m_captures.count(); }
    quint64 uploads(Protocol protocol, bool ok) const;
    quint64 answers(Status status) const;
    quint64 bytesSent() const { return m_bytesSent.load(std::memory_order_relaxed); }
    quint64 framesEncoded() const { return m_framesEncoded.load(std::memory_order_relaxed); }
    quint64 historyEntries() const { return m_historyEntries.load(std::memory_order_relaxed); }

    // The whole exposition (format 0.0.4); the two gauges the web server knows at that moment
    // are handed in.
    QByteArray text(int openConnections, int streamViewers) const;

private:
    Timing m_captures;
    std::atomic<bool> m_cameraConnected{false};
    std::atomic<qint64> m_lastPictureMs{0};
    std::array<std::array<std::atomic<quint64>, 2>, std::size_t(Protocol::Count)> m_uploads{};
    Timing m_uploadTimes;
    std::array<std::atomic<quint64>, std::size_t(Status::Count)> m_answers{};
    std::atomic<quint64> m_bytesSent{0};
    std::atomic<quint64> m_framesEncoded{0};
    std::atomic<quint64> m_historyEntries{0};
};
