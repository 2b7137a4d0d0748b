// Memory of the client core after 1,000 alerts whose symbol is 1 MiB, streamed over loopback TCP
// by a hostile peer, against 1,000 alerts with ordinary symbols in the same run. The fields are
// capped, so the hostile alerts are dropped and should leave no more behind than the ordinary
// ones. The hostile stream inflates about 1000:1; the longest event-loop stall while it is
// decoded is printed next to that of the ordinary stream.
#include "EndToEnd.h"
#include "HostilePeer.h"
#include "StallProbe.h"

#include <QApplication>

#include <malloc.h>

using namespace EndToEnd;

namespace {

constexpr int Alerts = 1000;
constexpr int TimeoutMs = 300000;

double MiB(double bytes)
{
    return bytes / (1024 * 1024);
}

struct TGrowth
{
    double Resident = 0;
    double Heap = 0;
    double Seconds = 0;
    qint64 LongestStallMs = 0;
    bool Finished = false;
};

std::string Stream(const std::string &symbol)
{
    TDownwardStream stream;
    for (int i = 0; i < Alerts; ++i)
        stream.Frame(8, "PRAVEL-main\r\nw_id=1&symbol=" + symbol + "&last=1&time=09:30");
    stream.Frame(8, "PRAVEL-main\r\nw_id=1&symbol=END");
    return stream.Take();
}

TGrowth Run(std::string stream)
{
    THostilePeer peer;
    peer.Listen();
    peer.Scripts = {{std::move(stream), false}};
    TClientCore core(peer.Address());
    bool ended = false;
    core.Connection.AddAlertCallback(core.Connection, [&](const TAlertEntry &entry) {
        const std::string_view data = entry.Text;
        if (data.size() >= 3 && data.compare(data.size() - 3, 3, "END") == 0)
            ended = true;
    });
    malloc_trim(0);
    const double resident = double(ResidentBytes());
    const double heap = double(mallinfo2().uordblks);
    const double start = WallSeconds();
    const StallProbe probe;
    core.LogIn();
    TGrowth growth;
    growth.Finished = RunUntil([&] { return ended; }, TimeoutMs);
    growth.LongestStallMs = probe.WorstMs();
    growth.Seconds = WallSeconds() - start;
    growth.Heap = double(mallinfo2().uordblks) - heap;
    growth.Resident = double(ResidentBytes()) - resident;
    return growth;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const TGrowth ordinary = Run(Stream("ABCD"));
    const TGrowth hostile = Run(Stream(std::string(1 << 20, 'A')));
    if (!ordinary.Finished || !hostile.Finished) {
        std::printf("e2e_hostile_error: the alerts did not all arrive in time\n");
        return 1;
    }
    std::printf("e2e_hostile_1mib_symbols_seconds: %.2f\n", hostile.Seconds);
    std::printf("e2e_hostile_1mib_symbols_rss_growth_mib: %.1f\n", MiB(hostile.Resident));
    std::printf("e2e_hostile_1mib_symbols_heap_growth_mib: %.2f\n", MiB(hostile.Heap));
    std::printf("e2e_hostile_ordinary_symbols_rss_growth_mib: %.1f\n", MiB(ordinary.Resident));
    std::printf("e2e_hostile_ordinary_symbols_heap_growth_mib: %.2f\n", MiB(ordinary.Heap));
    std::printf("e2e_hostile_1mib_symbols_longest_stall_ms: %lld\n", hostile.LongestStallMs);
    std::printf("e2e_hostile_ordinary_symbols_longest_stall_ms: %lld\n", ordinary.LongestStallMs);
    return 0;
}
