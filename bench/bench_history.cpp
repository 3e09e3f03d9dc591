// Entries per second through the history from eight threads at once, with the default bound of
// 500 lines, as web requests (a real reverse lookup of 127.0.0.1) and as plain messages.
#include "history/HistoryLog.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<HistoryLog> g_log;

void prepare(benchmark::State& state, bool antiFlood)
{
    if (state.thread_index() == 0) {
        g_log = std::make_unique<HistoryLog>();
        g_log->setFilePath(g_dir->filePath(QStringLiteral("pixamoor.log")));
        g_log->setOptions(true, 500, antiFlood);
    }
}

// range(0): anti-flood on or off. One client (a name from the hosts file, no DNS), so with
// anti-flood on every request after the first is only counted.
void BM_WebRequests(benchmark::State& state)
{
    prepare(state, state.range(0) != 0);
    const QString message = QStringLiteral("Image demandée");
    const QString client = QStringLiteral("127.0.0.1");
    for (auto _ : state)
        g_log->historize(message, client);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebRequests)->ArgName("antiflood")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();

void BM_Messages(benchmark::State& state)
{
    prepare(state, state.range(0) != 0);
    const QString message = QStringLiteral("Erreur FTP : 530 Login incorrect.");
    for (auto _ : state)
        g_log->historize(message);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Messages)->ArgName("antiflood")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    g_dir = std::make_unique<QTemporaryDir>();
    if (!g_dir->isValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_log.reset();
    return 0;
}
