// The journal's costs, each against a baseline of the same run:
// - CPU per accepted alert on the receiving (GUI) thread, and for the whole process (the writer
//   thread included), with the journal against without it, at a paced 2,000 alerts/s. Goal: the
//   receiving thread's ratio <= 1.10.
// - bytes per journaled alert;
// - replay as fast as it goes, against the live core pipeline (the windows' rules on the same
//   alert texts). Goal: >= 200,000 alerts/s.
// - on PRAVEL_BENCH_JOURNAL_ROWS journaled alerts (default 10,000,000; generated first): the
//   first page of a symbol search (goal <= 50 ms) and of one window for a whole day (<= 200 ms).
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"
#include "pravel/alerts/AlertWindowState.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

constexpr int Rate = 2000;
constexpr int PacedAlerts = 10000; // five seconds at the rate
constexpr int PipelineAlerts = 200000;
constexpr int PageSize = 200;

double Cpu(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::vector<std::string> AlertTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back("Alert\r\nw_id=1&symbol=S" + std::to_string(i % 5000) +
                        "&last=" + std::to_string(100 + i % 900) +
                        ".25&prev_close=99.5"
                        "&sma_divergence=1.5&time=09%3A31%3A" +
                        std::to_string(10 + i % 50) + "\r\n");
    return texts;
}

struct TCost
{
    double Thread;
    double Process;
};

// Feeds the alerts to a quickstrike window at the rate, as the connection would.
TCost Paced(const std::vector<std::string> &texts, TJournalWriter *writer)
{
    TAlertWindowState window;
    window.Setup(1, wkQuickStrike);
    if (writer)
        window.OnAccepted = [writer](TJournalRecord &&record) {
            writer->Append(std::move(record));
        };
    const double thread = Cpu(CLOCK_THREAD_CPUTIME_ID);
    const double process = Cpu(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = steady_clock::now();
    for (int i = 0; i < int(texts.size()); ++i) {
        if (i % 20 == 0)
            std::this_thread::sleep_until(start + microseconds(qint64(i) * 1'000'000 / Rate));
        window.ReceiveAlert(TAlertEntry(1, texts[std::size_t(i)]));
    }
    if (writer)
        writer->Flush();
    return {Cpu(CLOCK_THREAD_CPUTIME_ID) - thread, Cpu(CLOCK_PROCESS_CPUTIME_ID) - process};
}

double Millis(const std::function<void()> &work)
{
    const auto start = steady_clock::now();
    work();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const TJournalTarget target = TJournalTarget::File(dir.filePath(QStringLiteral("j.sqlite")));

    const std::vector<std::string> paced = AlertTexts(PacedAlerts);
    const TCost without = Paced(paced, nullptr);
    TCost with{};
    {
        TJournalWriter writer(target);
        with = Paced(paced, &writer);
    }
    std::printf("journal_gui_cpu_us_per_alert_without: %.3f\n", without.Thread / PacedAlerts * 1e6);
    std::printf("journal_gui_cpu_us_per_alert_with: %.3f\n", with.Thread / PacedAlerts * 1e6);
    std::printf("journal_gui_cpu_ratio: %.3f\n", with.Thread / without.Thread);
    std::printf("journal_process_cpu_ratio: %.3f\n", with.Process / without.Process);
    {
        TJournalStore store(target, TJournalStore::Read);
        std::printf("journal_bytes_per_alert: %.1f\n",
                    double(store.SizeBytes()) / double(store.Count({})));
    }

    // The live core pipeline on the same texts, then the replay of as many journaled alerts.
    const std::vector<std::string> texts = AlertTexts(PipelineAlerts);
    TAlertWindowState window;
    window.Setup(1, wkQuickStrike);
    std::vector<TJournalRecord> records;
    window.OnAccepted = [&records](TJournalRecord &&record) {
        records.push_back(std::move(record));
    };
    for (const std::string &text : texts)
        window.ReceiveAlert(TAlertEntry(1, text));
    window.OnAccepted = nullptr;
    const double pipelineMs = Millis([&] {
        for (const std::string &text : texts)
            window.ReceiveAlert(TAlertEntry(1, text));
    });
    const TJournalTarget replayTarget =
        TJournalTarget::File(dir.filePath(QStringLiteral("replay.sqlite")));
    TJournalStore replayStore(replayTarget, TJournalStore::Write);
    replayStore.Insert(records);
    std::size_t replayed = 0;
    const double replayMs = Millis([&] {
        TJournalReplay replay(replayStore, {}, 0);
        while (replay.Advance([&](const TJournalRecord &) { ++replayed; }))
            ;
    });
    const double pipelineRate = PipelineAlerts / pipelineMs * 1000;
    const double replayRate = double(replayed) / replayMs * 1000;
    std::printf("pipeline_alerts_per_s: %.0f\n", pipelineRate);
    std::printf("replay_alerts_per_s: %.0f\n", replayRate);
    std::printf("replay_to_pipeline_ratio: %.3f\n", replayRate / pipelineRate);

    // A big journal: a day of several windows, symbols spread, written in large batches.
    const qint64 rows = qEnvironmentVariableIsSet("PRAVEL_BENCH_JOURNAL_ROWS")
                            ? qEnvironmentVariable("PRAVEL_BENCH_JOURNAL_ROWS").toLongLong()
                            : 10'000'000;
    const TJournalTarget bigTarget =
        TJournalTarget::File(dir.filePath(QStringLiteral("big.sqlite")));
    TJournalStore big(bigTarget, TJournalStore::Write);
    const qint64 dayStart = JournalNowUs() - 86'400'000'000;
    std::vector<TJournalRecord> batch;
    for (qint64 i = 0; i < rows; ++i) {
        TJournalRecord record = records[std::size_t(i) % records.size()];
        record.WindowId = 1 + int(i % 8);
        record.Symbol = "S" + std::to_string((i * 7919) % 8000);
        record.ReceivedUs = dayStart + i * 86'400'000'000 / rows;
        batch.push_back(std::move(record));
        if (batch.size() == 100000 || i + 1 == rows) {
            big.Insert(batch);
            batch.clear();
        }
    }
    TJournalFilter symbol;
    symbol.SymbolPrefix = "S123";
    TJournalFilter day;
    day.Windows = {3};
    day.FromUs = dayStart;
    day.ToUs = dayStart + 86'400'000'000;
    TJournalStore reader(bigTarget, TJournalStore::Read);
    std::printf("journal_rows: %lld\n", rows);
    std::printf("journal_bytes_per_alert_big: %.1f\n", double(reader.SizeBytes()) / double(rows));
    std::printf("symbol_search_first_page_ms: %.2f\n", Millis([&] {
                    reader.Newest(symbol, std::numeric_limits<qint64>::max(), PageSize);
                }));
    std::printf("window_day_first_page_ms: %.2f\n",
                Millis([&] { reader.Newest(day, std::numeric_limits<qint64>::max(), PageSize); }));
    return 0;
}
