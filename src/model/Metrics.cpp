/*
 * Turns the counters into one Prometheus text page: each event method bumps its own atomic, and
 * text() reads them one by one with relaxed loads, writing a HELP and TYPE header per family and
 * then its samples. There is no lock between the counters, so a scrape that races with events may
 * show one counter already bumped and a related one not yet, such as an upload counted before its
 * time is added.
 */
#include "model/Metrics.h"

#include <QString>

namespace {
// Indexed by the Protocol value, so the order here must follow the enum: Ftp, Ftps, Sftp, Other.
constexpr const char* kProtocolNames[] = {"ftp", "ftps", "sftp", "other"};

// The HELP and TYPE lines go before the first sample of the family.
void family(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// The labels come already in braces, so a line reads e.g. pixamoor_web_answers_total{status="200"}
// 12, or, with no labels, name 12.
void sample(QByteArray& out, const char* name, const QByteArray& value, const QByteArray& labels = {})
{
    out += name;
    out += labels;
    out += ' ';
    out += value;
    out += '\n';
}

QByteArray number(double value)
{
    // Seventeen significant digits let any double be read back to the same value; 0.1 prints as
    // 0.10000000000000001.
    return QByteArray::number(value, 'g', 17);
}

void timing(QByteArray& out, const char* name, const char* help, const Metrics::Timing& t)
{
    // A summary without quantiles: only _count and _sum in seconds. Three captures that took 1.5e9
    // ns in all give _count 3 and _sum 1.5.
    family(out, name, "summary", help);
    const QByteArray base(name);
    sample(out, (base + "_count").constData(), QByteArray::number(t.count()));
    sample(out, (base + "_sum").constData(), number(t.seconds()));
}
} // namespace

void Metrics::Timing::add(std::chrono::nanoseconds took)
{
    // A negative duration is added as 0, so the unsigned sum never wraps around. The sum and the
    // count are two separate atomics, so a reader may see one added before the other.
    m_ns.fetch_add(quint64(std::max<std::int64_t>(0, took.count())), std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
}

Metrics::Protocol Metrics::protocolOf(const QString& name)
{
    // Case does not matter ("sftp" gives Sftp); any other name, the empty one included, counts as
    // Other.
    if (name.compare(QLatin1String("FTP"), Qt::CaseInsensitive) == 0)
        return Protocol::Ftp;
    if (name.compare(QLatin1String("FTPS"), Qt::CaseInsensitive) == 0)
        return Protocol::Ftps;
    if (name.compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0)
        return Protocol::Sftp;
    return Protocol::Other;
}

int Metrics::statusCode(Status status)
{
    // In Status order; Status::Count is no valid index here.
    static constexpr int kCodes[] = {200, 304, 400, 401, 429, 500};
    return kCodes[std::size_t(status)];
}

void Metrics::captured(std::chrono::nanoseconds took)
{
    m_captures.add(took);
}

void Metrics::uploaded(Protocol protocol, bool ok, std::chrono::nanoseconds took)
{
    // Column 0 counts successes and column 1 failures. Every upload's time goes into the one
    // timing, whatever its result.
    m_uploads[std::size_t(protocol)][ok ? 0 : 1].fetch_add(1, std::memory_order_relaxed);
    m_uploadTimes.add(took);
}

void Metrics::answered(Status status, qint64 bytes)
{
    m_answers[std::size_t(status)].fetch_add(1, std::memory_order_relaxed);
    // A negative byte count adds nothing.
    m_bytesSent.fetch_add(quint64(std::max<qint64>(0, bytes)), std::memory_order_relaxed);
}

quint64 Metrics::uploads(Protocol protocol, bool ok) const
{
    return m_uploads[std::size_t(protocol)][ok ? 0 : 1].load(std::memory_order_relaxed);
}

quint64 Metrics::answers(Status status) const
{
    return m_answers[std::size_t(status)].load(std::memory_order_relaxed);
}

QByteArray Metrics::text(int openConnections, int streamViewers) const
{
    QByteArray out;
    out.reserve(4096);
    family(out, "pixamoor_captures_total", "counter", "Pictures captured.");
    sample(out, "pixamoor_captures_total", QByteArray::number(m_captures.count()));
    timing(out, "pixamoor_capture_seconds", "Time taken by a capture, from grab to written picture.",
           m_captures);
    family(out, "pixamoor_camera_connected", "gauge", "1 while a capture driver is connected.");
    sample(out, "pixamoor_camera_connected", m_cameraConnected.load(std::memory_order_relaxed) ? "1" : "0");
    family(out, "pixamoor_last_picture_timestamp_seconds", "gauge",
           "Time of the newest picture, in seconds since the epoch (0: none yet).");
    // Stored in ms and shown in seconds: 1500 gives 1.5, and the initial 0 means no picture yet.
    sample(out, "pixamoor_last_picture_timestamp_seconds",
           number(double(m_lastPictureMs.load(std::memory_order_relaxed)) / 1000.0));
    family(out, "pixamoor_uploads_total", "counter", "Uploads finished, by protocol and result.");
    // Every protocol and result pair is written, zeros included, so each series exists from the
    // first scrape.
    for (std::size_t p = 0; p < std::size_t(Protocol::Count); ++p) {
        for (const bool ok : {true, false}) {
            const QByteArray labels = QByteArray("{protocol=\"") + kProtocolNames[p] + "\",result=\"" +
                                      (ok ? "ok" : "error") + "\"}";
            sample(out, "pixamoor_uploads_total", QByteArray::number(uploads(Protocol(p), ok)), labels);
        }
    }
    timing(out, "pixamoor_upload_seconds", "Time taken by an upload.", m_uploadTimes);
    family(out, "pixamoor_web_answers_total", "counter", "Answers of the web server, by status.");
    for (std::size_t s = 0; s < std::size_t(Status::Count); ++s) {
        // Status::TooMany, for example, gives {status="429"}.
        const QByteArray labels = "{status=\"" + QByteArray::number(statusCode(Status(s))) + "\"}";
        sample(out, "pixamoor_web_answers_total", QByteArray::number(answers(Status(s))), labels);
    }
    family(out, "pixamoor_web_sent_bytes_total", "counter", "Bytes of answers handed to web clients.");
    sample(out, "pixamoor_web_sent_bytes_total", QByteArray::number(bytesSent()));
    family(out, "pixamoor_web_open_connections", "gauge", "Web connections open now.");
    sample(out, "pixamoor_web_open_connections", QByteArray::number(openConnections));
    family(out, "pixamoor_stream_viewers", "gauge", "Viewers of the live stream now.");
    sample(out, "pixamoor_stream_viewers", QByteArray::number(streamViewers));
    family(out, "pixamoor_stream_frames_encoded_total", "counter", "Frames encoded for the live stream.");
    sample(out, "pixamoor_stream_frames_encoded_total", QByteArray::number(framesEncoded()));
    family(out, "pixamoor_history_entries_total", "counter", "Entries written to the history.");
    sample(out, "pixamoor_history_entries_total", QByteArray::number(historyEntries()));
    return out;
}
