// Resident memory of the client core after 1, 5 and 10 million alerts streamed from the alert
// server over loopback TCP: the conversation, the main connection and the eight alert windows
// with their grids, the lists filled to their cap before the stream starts. Once the lists are
// full every alert replaces one, so the resident size should stay flat; the baseline is the size
// after the first million, measured in the same run.
#include "AlertServerProcess.h"
#include "EndToEnd.h"

#include <QApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <array>

using namespace EndToEnd;

namespace {

// Well within what both the server and the client manage, also on a busy machine, so that no
// backlog builds up in the client's buffers and counts as its memory.
constexpr int ServerRate = 125000;
constexpr std::array<long, 3> Checkpoints = {1000000, 5000000, 10000000};
constexpr int TimeoutMs = 300000;

double MiB(std::size_t bytes)
{
    return double(bytes) / (1024 * 1024);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    LocateBuildFolder();

    QTemporaryDir folder;
    const QString replayFile = folder.filePath(QStringLiteral("alerts.txt"));
    if (!WriteReplayFile(replayFile, 100000, 23)) {
        std::printf("e2e_memory_error: cannot write %s\n", qPrintable(replayFile));
        return 1;
    }
    AlertServerProcess server({QStringLiteral("--replay"), replayFile, QStringLiteral("--loop"),
                               QStringLiteral("--rate"), QString::number(ServerRate)});
    if (!server.Start()) {
        std::printf("e2e_memory_error: %s\n", qPrintable(server.ErrorString()));
        return 1;
    }
    TClientCore core(server.Address());
    core.Prefill(20000, 29);
    const std::size_t prefilled = ResidentBytes();

    long received = 0;
    std::array<std::size_t, Checkpoints.size()> resident{}, heap{};
    std::size_t next = 0;
    core.Connection.AddAlertCallback(core.Connection, [&](const TAlertEntry &) {
        ++received;
        if (next < Checkpoints.size() && received == Checkpoints[next]) {
            // The heap's bytes in use tell a leak from memory the allocator merely keeps.
            heap[next] = mallinfo2().uordblks;
            resident[next++] = ResidentBytes();
        }
    });
    const double start = WallSeconds();
    core.LogIn();
    const bool finished = RunUntil([&] { return next == Checkpoints.size(); }, TimeoutMs);
    const double seconds = WallSeconds() - start;
    server.Stop();
    if (!finished) {
        std::printf("e2e_memory_error: only %ld alerts arrived in time\n", received);
        return 1;
    }

    std::printf("e2e_memory_list_lengths: %s\n", core.ListLengths().c_str());
    std::printf("e2e_memory_alerts_per_s: %.0f\n", double(received) / seconds);
    std::printf("e2e_memory_rss_lists_full_mib: %.1f\n", MiB(prefilled));
    for (std::size_t i = 0; i < Checkpoints.size(); ++i) {
        std::printf("e2e_memory_rss_after_%ldm_alerts_mib: %.1f\n", Checkpoints[i] / 1000000,
                    MiB(resident[i]));
        std::printf("e2e_memory_heap_in_use_after_%ldm_alerts_mib: %.2f\n",
                    Checkpoints[i] / 1000000, MiB(heap[i]));
    }
    const auto growth = [&resident](std::size_t from, std::size_t to) {
        return 100.0 * (double(resident[to]) / double(resident[from]) - 1);
    };
    std::printf("e2e_memory_growth_1m_to_10m_percent: %.1f\n", growth(0, 2));
    std::printf("e2e_memory_growth_1m_to_10m_percent_goal: 5\n");
    std::printf("e2e_memory_growth_5m_to_10m_percent: %.1f\n", growth(1, 2));
    return 0;
}
