// Entries per second through the history: from eight threads at once with the default bound of
// 500 lines, as web requests (a real reverse lookup of 127.0.0.1) and as plain messages, beside
// plainly appending the same lines to a file; and without a bound, with a long and a short
// history. The ratios the history must keep are printed at the end.
#include "history/HistoryLog.h"
#include "platform/RegionalFormat.h"
#include "platform/Win1252.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<HistoryLog> g_log;
int g_plainFile = -1;

const QString kMessage = QStringLiteral("Erreur FTP : 530 Login incorrect.");

// A history file of that many lines, loaded, so that the run starts in its steady state.
void prepare(benchmark::State& state, bool useLimit, bool antiFlood, int lines)
{
    if (state.thread_index() != 0)
        return;
    const QString path = g_dir->filePath(QStringLiteral("pixamoor.log"));
    QStringList earlier;
    for (int i = 0; i < lines; ++i)
        earlier << QStringLiteral("01/01/2024 10:00:00\t%1 %2\t").arg(kMessage).arg(i);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(Win1252::encodeLines(earlier));
    file.close();
    g_log = std::make_unique<HistoryLog>();
    g_log->setFilePath(path);
    g_log->setOptions(useLimit, 500, antiFlood);
    g_log->load();
}

// range(0): anti-flood on or off. One client (a name from the hosts file, no DNS), so with
// anti-flood on every request after the first is only counted.
void BM_WebRequests(benchmark::State& state)
{
    prepare(state, true, state.range(0) != 0, 501);
    const QString message = QStringLiteral("Image demandée");
    const QString client = QStringLiteral("127.0.0.1");
    for (auto _ : state)
        g_log->historize(message, client);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebRequests)->ArgName("antiflood")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();

// The same requests as the web server records them: posted, the writer thread gathering a burst
// into one write. The file write is not inside the timed loop: what waits goes out with the next
// rewrite (at most kGatherMs later) or when the log ends.
void BM_PostedWebRequests(benchmark::State& state)
{
    prepare(state, true, false, 501);
    const QString message = QStringLiteral("Image demandée");
    const QString client = QStringLiteral("127.0.0.1");
    for (auto _ : state)
        g_log->post(message, client);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostedWebRequests)->Threads(8)->UseRealTime();

void BM_Messages(benchmark::State& state)
{
    prepare(state, true, false, 501);
    for (auto _ : state)
        g_log->historize(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Messages)->Threads(8)->UseRealTime();

// The yardstick: the same lines, time stamp included, appended to a file with one write each.
void BM_PlainAppend(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        if (g_plainFile >= 0)
            ::close(g_plainFile);
        g_plainFile = ::open(QFile::encodeName(g_dir->filePath(QStringLiteral("plain.log"))).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    }
    for (auto _ : state) {
        const QString line =
            RegionalFormat::dateTimeText(QDateTime::currentDateTime()) + u'\t' + kMessage + u'\t';
        const QByteArray bytes = Win1252::encode(line) + "\r\n";
        if (::write(g_plainFile, bytes.constData(), size_t(bytes.size())) != bytes.size())
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAppend)->Threads(8)->UseRealTime();

// range(0): lines already in the history; no bound.
void BM_Unbounded(benchmark::State& state)
{
    prepare(state, false, false, int(state.range(0)));
    for (auto _ : state)
        g_log->historize(kMessage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Unbounded)->ArgName("lines")->Arg(500)->Arg(100000)->UseRealTime();

// Keeps each run's rate so that the ratios can be printed after the table.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate(const std::string& prefix) const
    {
        for (const auto& [name, value] : rates)
            if (name.rfind(prefix, 0) == 0)
                return value;
        return 0;
    }
    std::map<std::string, double> rates;
};

void ratio(const char* what, double value, double goal, bool atLeast)
{
    const bool met = atLeast ? value >= goal : value <= goal;
    std::printf("%-62s %6.3f  (goal %s %.2f: %s)\n", what, value, atLeast ? ">=" : "<=", goal,
                met ? "met" : "NOT MET");
}
} // namespace

int main(int argc, char** argv)
{
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bounded = reporter.rate("BM_Messages/");
    const double posted = reporter.rate("BM_PostedWebRequests/");
    const double waited = reporter.rate("BM_WebRequests/antiflood:0/");
    const double plain = reporter.rate("BM_PlainAppend/");
    const double shortHistory = reporter.rate("BM_Unbounded/lines:500/");
    const double longHistory = reporter.rate("BM_Unbounded/lines:100000/");
    std::printf("\n");
    if (bounded > 0 && plain > 0)
        ratio("8 threads, default bound / plain append from 8 threads", bounded / plain, 0.1, true);
    if (posted > 0 && waited > 0)
        std::printf("%-62s %6.3f\n", "web requests, default bound: posted / waiting for the file",
                    posted / waited);
    if (shortHistory > 0 && longHistory > 0)
        ratio("no bound: 100,000 lines / 500 lines", longHistory / shortHistory, 0.9, true);

    g_log.reset();
    if (g_plainFile >= 0)
        ::close(g_plainFile);
    return 0;
}
