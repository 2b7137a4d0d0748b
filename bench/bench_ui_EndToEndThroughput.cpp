// End-to-end throughput: the alert server streams alerts over loopback TCP into the client core
// as the program assembles it: the socket transport and the conversation, the main connection
// handing each alert to the window it names, and the eight alert windows, each reading its alerts
// once, updating its list at the 1000-entry cap and handing it to its grid. The baseline is plain
// zlib inflate plus frame cutting of the very bytes the client read (the server records them),
// measured in the same run, and beside it the same work with each alert read once as the windows
// read it, which bounds the ratio any client that shows the alerts can reach.
//
// The server compresses every alert, which costs more than decompressing it, so the pair's pace
// is the server's. Each round therefore lets a backlog build up while the client's event loop is
// held, then times the client working it off in large reads. The server hands its queue over
// only as fast as it writes, so the client still waits at times (the busy fraction says how
// much); the figure is therefore alerts per second of the client process's CPU time, which is
// also the least disturbed by neighbours on a shared machine. The baseline is timed the same way.
#include "AlertServerProcess.h"
#include "EndToEnd.h"
#include "InflateBaseline.h"
#include "pravel/alerts/AlertEntry.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <thread>

using namespace EndToEnd;

namespace {

constexpr int ReplayLines = 100000;
// Lists at their cap before the first alert arrives: a thousand per newest-first window.
constexpr int PrefillAlerts = 20000;
constexpr int Rounds = 5;
constexpr int ServerRate = 150000;
// Long enough for the server to queue more than a round's alerts.
constexpr int PauseMs = 2000;
constexpr int BaselineRounds = 5;
constexpr int TimeoutMs = 180000;
constexpr std::size_t BaselineReadSize = 65536;

struct TMark
{
    double Wall;
    double Cpu;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    LocateBuildFolder();
    // A smaller round as the argument, for profiling under a slow tool.
    const int RoundAlerts = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const int WarmupAlerts = RoundAlerts / 4;

    QTemporaryDir folder;
    const QString replayFile = folder.filePath(QStringLiteral("alerts.txt"));
    const QString recordFile = folder.filePath(QStringLiteral("downward.bin"));
    if (!WriteReplayFile(replayFile, ReplayLines, 11)) {
        std::printf("e2e_throughput_error: cannot write %s\n", qPrintable(replayFile));
        return 1;
    }
    // The feed's pace, which builds the backlog while the client is held: well below what the
    // server manages (some 400,000 a second here), since a feed asked for more than it can make
    // falls further behind with every tick.
    AlertServerProcess server({QStringLiteral("--replay"), replayFile, QStringLiteral("--loop"),
                               QStringLiteral("--rate"), QString::number(ServerRate),
                               QStringLiteral("--record"), recordFile});
    if (!server.Start()) {
        std::printf("e2e_throughput_error: %s\n", qPrintable(server.ErrorString()));
        return 1;
    }

    TClientCore core(server.Address());
    core.Prefill(PrefillAlerts, 3);
    long received = 0;
    long roundEnd = WarmupAlerts;
    TMark roundEndMark{};
    // Registered after the windows, so it runs once the addressed window has handled the alert.
    core.Connection.AddAlertCallback(core.Connection, [&](const TAlertEntry &) {
        if (++received == roundEnd)
            roundEndMark = {WallSeconds(), ProcessCpuSeconds()};
    });
    core.LogIn();
    bool finished = RunUntil([&] { return received >= roundEnd; }, TimeoutMs);
    double bestWall = 1e30, bestCpu = 1e30;
    for (int round = 0; finished && round < Rounds; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
        roundEnd = received + RoundAlerts;
        const TMark start{WallSeconds(), ProcessCpuSeconds()};
        finished = RunUntil([&] { return received >= roundEnd; }, TimeoutMs);
        bestWall = std::min(bestWall, roundEndMark.Wall - start.Wall);
        bestCpu = std::min(bestCpu, roundEndMark.Cpu - start.Cpu);
    }
    server.Stop();
    if (!finished) {
        std::printf("e2e_throughput_error: only %ld alerts arrived in time\n", received);
        return 1;
    }

    QFile record(recordFile);
    if (!record.open(QIODevice::ReadOnly)) {
        std::printf("e2e_throughput_error: no record of the stream\n");
        return 1;
    }
    const QByteArray recorded = record.readAll();
    const auto reads = InflateBaseline::SplitIntoReads(
        std::string_view(recorded.constData(), std::size_t(recorded.size())), BaselineReadSize);
    // The least CPU time of a pass over the recorded stream, of BaselineRounds.
    const auto leastCpu = [&](const auto &onFrame) {
        double least = 1e30;
        for (int round = 0; round < BaselineRounds; ++round) {
            const double start = ProcessCpuSeconds();
            InflateBaseline::InflateAndCut(reads, onFrame);
            least = std::min(least, ProcessCpuSeconds() - start);
        }
        return least;
    };
    long framesCut = 0;
    std::size_t bytesCut = 0;
    const double baselineCpu = leastCpu([&](std::int32_t, std::string_view body) {
        ++framesCut;
        bytesCut += 8 + body.size();
    });
    const long frames = framesCut / BaselineRounds;
    const std::size_t decompressed = bytesCut / BaselineRounds;
    // The same work and reading each alert once as the windows do: the least a client that shows
    // the alerts must do. Its ratio is what the client would reach if its windows' lists, its
    // grids, its socket and its event loop cost nothing.
    long named = 0;
    const double readingCpu = leastCpu([&](std::int32_t, std::string_view body) {
        const TAlertEntry entry(body);
        named += entry.WindowId > 0;
    });

    const double baselineRate = double(frames) / baselineCpu;
    const double capacity = RoundAlerts / bestCpu;
    std::printf("e2e_throughput_alerts_per_round: %d\n", RoundAlerts);
    std::printf("e2e_throughput_list_lengths: %s\n", core.ListLengths().c_str());
    std::printf("e2e_throughput_stream_compression_ratio: %.2f\n",
                double(decompressed) / double(recorded.size()));
    std::printf("e2e_throughput_baseline_inflate_cut_alerts_per_cpu_s: %.0f\n", baselineRate);
    std::printf("e2e_throughput_client_alerts_per_cpu_s: %.0f\n", capacity);
    std::printf("e2e_throughput_ratio: %.3f\n", capacity / baselineRate);
    std::printf("e2e_throughput_ratio_goal: 0.5\n");
    std::printf("e2e_throughput_baseline_and_reading_alerts_per_cpu_s: %.0f\n",
                double(frames) / readingCpu);
    std::printf("e2e_throughput_ratio_ceiling_reading_only: %.3f\n", baselineCpu / readingCpu);
    // Every frame of the stream but the few answers to the login is an alert for a window.
    std::printf("e2e_throughput_frames_naming_a_window: %.4f\n",
                double(named) / BaselineRounds / double(frames));
    std::printf("e2e_throughput_client_alerts_per_wall_s: %.0f\n", RoundAlerts / bestWall);
    std::printf("e2e_throughput_client_busy_fraction: %.2f\n", bestCpu / bestWall);
    return 0;
}
