// The journal's costs, each against a baseline of the same run (timings are the best of a few
// rounds, as the machine is shared):
// - CPU per accepted alert on the receiving (GUI) thread, and for the whole process (the writer
//   thread included), with the journal against without it, at a paced 2,000 alerts/s. Goal: the
//   receiving thread's ratio <= 1.10.
// - bytes per journaled alert;
// - the writer's CPU per alert (appending on the windows' thread, its own thread writing), in
//   batches of the size the desk makes at 2,000 alerts/s, into a journal that already holds a
//   session's alerts, against the same rows inserted into a copy of that journal with SQLite's C
//   interface alone (bench/SqliteBaseline.h), a transaction per batch. Goal: <= 1.3. The same
//   plain insert without each index of the schema in turn, and without any, says what each index
//   costs, in CPU and in the bytes the log writes per alert (the pages a batch changes).
// - the replay of --headless --replay --speed max (the journal read back and written as JSON
//   lines), against the live core pipeline (the windows' rules on the same alert texts). Goal:
//   >= 200,000 alerts/s.
// - on PRAVEL_BENCH_JOURNAL_ROWS journaled alerts (default 10,000,000, a day of eight windows,
//   made once and kept beside this program between runs): the first page of a symbol search
//   (goal <= 50 ms) and of one window for a whole day (<= 200 ms), against the first page of the
//   whole journal.
// - the history window's model on the same journal: its first page (from a new filter to the rows,
//   its own connection opened on its thread, while its count runs beside it) for the same two
//   searches and for two windows since the start of the day, each against the store's page of
//   the same search read directly; and how long the count takes.
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"
#include "pravel/alerts/AlertWindowState.h"
#include "pravel/headless/HeadlessReplay.h"
#include "pravel/history/HistoryModel.h"

#include "JournalDiskBytes.h"
#include "SqliteBaseline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

constexpr int Rate = 2000;
constexpr int PacedAlerts = 10000; // five seconds at the rate
constexpr int PacedRounds = 3;
constexpr int PipelineAlerts = 200000;
constexpr int PageSize = 200;
// The batch the writer makes at the rate: what its flush interval gathers.
constexpr int WriterBatch = Rate / 4;
constexpr int WriterRows = 20000;
constexpr int WriterRounds = 3;
// A journal that holds this many alerts before the timed ones: its symbol index is then larger
// than a batch's pages, as a day's journal is, so that the index's cost shows.
constexpr int WriterPrefillRows = 200000;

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

// Alert texts for window 1 with the symbol of each drawn from 8,000 at random, as a day's feed
// spreads them over the symbol index.
std::vector<std::string> SpreadAlertTexts(int count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back("Alert\r\nw_id=1&symbol=S" + std::to_string(random() % 8000) +
                        "&last=" + std::to_string(100 + i % 900) +
                        ".25&prev_close=99.5&sma_divergence=1.5&time=09%3A31%3A" +
                        std::to_string(10 + i % 50) + "\r\n");
    return texts;
}

// The records a quickstrike window makes of the texts for the journal.
std::vector<TJournalRecord> AcceptedRecords(const std::vector<std::string> &texts)
{
    TAlertWindowState window;
    window.Setup(1, wkQuickStrike);
    std::vector<TJournalRecord> records;
    window.OnAccepted = [&records](TJournalRecord &&record) {
        records.push_back(std::move(record));
    };
    for (const std::string &text : texts)
        window.ReceiveAlert(TAlertEntry(1, text));
    return records;
}

// Hands the records to the writer a batch at a time, as the desk's windows do between two of
// its flushes; each batch is written in one transaction.
void WriteInBatches(TJournalWriter &writer, std::vector<TJournalRecord> records, int batch)
{
    for (std::size_t first = 0; first < records.size(); first += std::size_t(batch)) {
        const std::size_t end = std::min(records.size(), first + std::size_t(batch));
        for (std::size_t at = first; at < end; ++at)
            writer.Append(std::move(records[at]));
        writer.Flush();
    }
}

void RemoveJournal(const QString &fileName)
{
    for (const char *suffix : {"", "-wal", "-shm", ".lock"})
        QFile::remove(fileName + QLatin1String(suffix));
}

// The writer against plain inserts of the same rows; see the top of the file.
void WriterAgainstPlainInserts(const QTemporaryDir &dir)
{
    namespace Sql = SqliteBaseline;
    const QString prefilled = dir.filePath(QStringLiteral("prefilled.sqlite"));
    {
        TJournalWriter writer(TJournalTarget::File(prefilled));
        WriteInBatches(writer, AcceptedRecords(SpreadAlertTexts(WriterPrefillRows, 7)), 1000);
    }
    const qint64 prefilledRows =
        TJournalStore(TJournalTarget::File(prefilled), TJournalStore::Read).LastId();
    std::vector<std::string> indexes;
    {
        Sql::TDatabase db(prefilled.toStdString());
        for (const Sql::TSchemaObject &object : Sql::Schema(db))
            if (object.Type == "index")
                indexes.push_back(object.Name);
    }
    const std::vector<TJournalRecord> records = AcceptedRecords(SpreadAlertTexts(WriterRows, 11));
    const double alerts = double(records.size());

    // Each variant's cheapest round, taken in turns; "" is the schema as it is, "*" without any
    // index, any other name without that index.
    std::vector<std::string> variants{""};
    variants.insert(variants.end(), indexes.begin(), indexes.end());
    variants.push_back("*");
    std::vector<Sql::TCost> plain(variants.size(), {1e9, 1e9});
    Sql::TCost writerCost{1e9, 1e9};
    int batches = 0;
    double diskBytesPerAlert = 0;
    for (int round = 0; round < WriterRounds; ++round) {
        const QString written = dir.filePath(QStringLiteral("written.sqlite"));
        RemoveJournal(written);
        QFile::copy(prefilled, written);
        {
            TJournalWriter writer(TJournalTarget::File(written));
            QObject::connect(&writer, &TJournalWriter::Written, &writer,
                             [&batches](int) { ++batches; });
            std::vector<TJournalRecord> copies = records;
            const double cpu = Sql::ProcessCpuSeconds();
            const double bytes = Sql::WrittenBytes();
            WriteInBatches(writer, std::move(copies), WriterBatch);
            writerCost = {std::min(writerCost.CpuSeconds, Sql::ProcessCpuSeconds() - cpu),
                          std::min(writerCost.WrittenBytes, Sql::WrittenBytes() - bytes)};
            QCoreApplication::processEvents();
        }
        // After the writer closed it, with its log folded in.
        diskBytesPerAlert = JournalDiskBytes(written) / (double(prefilledRows) + alerts);
        Sql::TRows rows;
        {
            Sql::TDatabase db(written.toStdString());
            rows = Sql::ReadRows(db, "alerts", prefilledRows);
        }
        RemoveJournal(written);
        if (rows.Rows.size() != records.size()) {
            std::printf("journal_writer_error: %zu rows written of %zu\n", rows.Rows.size(),
                        records.size());
            return;
        }
        for (std::size_t variant = 0; variant < variants.size(); ++variant) {
            const QString copy = dir.filePath(QStringLiteral("plain.sqlite"));
            RemoveJournal(copy);
            QFile::copy(prefilled, copy);
            {
                Sql::TDatabase db(copy.toStdString());
                for (const std::string &index : indexes)
                    if (variants[variant] == "*" || variants[variant] == index)
                        db.Exec("DROP INDEX \"" + index + "\"");
            }
            const Sql::TCost cost = Sql::Insert(copy.toStdString(), "alerts", rows, WriterBatch);
            plain[variant] = {std::min(plain[variant].CpuSeconds, cost.CpuSeconds),
                              std::min(plain[variant].WrittenBytes, cost.WrittenBytes)};
            RemoveJournal(copy);
        }
    }
    const auto perAlert = [alerts](double value) { return value / alerts; };
    std::printf("journal_writer_batch_rows: %d (%d rows before them; %.1f batches a round)\n",
                WriterBatch, int(prefilledRows), double(batches) / WriterRounds);
    std::printf("journal_writer_cpu_us_per_alert: %.3f\n", perAlert(writerCost.CpuSeconds) * 1e6);
    std::printf("journal_plain_insert_cpu_us_per_alert: %.3f\n",
                perAlert(plain[0].CpuSeconds) * 1e6);
    std::printf("journal_writer_to_plain_insert_cpu_ratio: %.3f (goal <= 1.3)\n",
                writerCost.CpuSeconds / plain[0].CpuSeconds);
    std::printf("journal_writer_written_bytes_per_alert: %.0f\n",
                perAlert(writerCost.WrittenBytes));
    std::printf("journal_plain_insert_written_bytes_per_alert: %.0f\n",
                perAlert(plain[0].WrittenBytes));
    std::printf("journal_disk_bytes_per_alert: %.1f\n", diskBytesPerAlert);
    for (std::size_t variant = 1; variant < variants.size(); ++variant) {
        const std::string name = variants[variant] == "*" ? "any_index" : variants[variant];
        std::printf("journal_plain_insert_without_%s_cpu_us_per_alert: %.3f\n", name.c_str(),
                    perAlert(plain[variant].CpuSeconds) * 1e6);
        std::printf("journal_plain_insert_without_%s_cpu_ratio: %.3f\n", name.c_str(),
                    plain[variant].CpuSeconds / plain[0].CpuSeconds);
        std::printf("journal_plain_insert_without_%s_written_bytes_per_alert: %.0f\n", name.c_str(),
                    perAlert(plain[variant].WrittenBytes));
    }
    RemoveJournal(prefilled);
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

struct THistoryTimes
{
    double FirstPageMs = 0;
    double CountMs = 0;
};

// A new filter in a history model, as the window sets it, until its first page and its count
// have come.
THistoryTimes HistoryModelTimes(THistoryModel &model, const TJournalFilter &filter)
{
    QEventLoop loop;
    THistoryTimes times;
    const auto start = steady_clock::now();
    const auto since = [&start] {
        return duration<double, std::milli>(steady_clock::now() - start).count();
    };
    const QMetaObject::Connection paged =
        QObject::connect(&model, &THistoryModel::pageLoaded, &loop, [&] {
            if (times.FirstPageMs == 0)
                times.FirstPageMs = since();
            if (model.Count() >= 0)
                loop.quit();
        });
    const QMetaObject::Connection counted =
        QObject::connect(&model, &THistoryModel::countChanged, &loop, [&] {
            if (model.Count() < 0)
                return;
            times.CountMs = since();
            if (times.FirstPageMs > 0)
                loop.quit();
        });
    model.SetFilter(filter);
    loop.exec();
    QObject::disconnect(paged);
    QObject::disconnect(counted);
    if (model.rowCount() == 0 || !model.Problem().isEmpty())
        std::printf("history model found nothing: %s\n", qPrintable(model.Problem()));
    return times;
}

// The median of Runs timings of Work, and the first of them.
std::pair<double, double> MedianMillis(const std::function<void()> &work, int runs = 5)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Millis(work));
    const double first = times.front();
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], first};
}

// The day of the big journal, UTC.
const qint64 BigDayStartUs =
    QDateTime(QDate(2026, 1, 5), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
constexpr qint64 DayUs = 86'400'000'000;

// A journal of Rows alerts over one day, eight windows in turn, 8,000 symbols spread. It is
// made once and kept in a folder of its own beside this program (a journal goes only in a folder
// private to the user): the table is filled by SQLite itself in one statement, without the
// indexes of the searches, which the schema's migration then builds in one sorted pass each (as
// it would for a journal of an older version).
TJournalTarget BigJournal(qint64 rows)
{
    const QString fileName = QCoreApplication::applicationDirPath() +
                             QStringLiteral("/bench-journals/journal-%1.sqlite").arg(rows);
    const TJournalTarget target = TJournalTarget::File(fileName);
    try {
        if (TJournalStore(target, TJournalStore::Read).Count({}) == rows) {
            // A journal of an older schema is brought forward once.
            TJournalStore(target, TJournalStore::Write);
            return target;
        }
    } catch (const std::exception &) {
    }
    for (const char *suffix : {"", "-wal", "-shm", ".lock"})
        QFile::remove(fileName + QLatin1String(suffix));
    TJournalStore(target, TJournalStore::Write, 1);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(fileName);
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        query.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        query.prepare(QStringLiteral(
            "INSERT INTO alerts (received_us, window_id, kind, symbol, last, prev_close, "
            "sma_divergence, dist_from_bb, server_time, action, raw) "
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
            "SELECT ? + i * ? / ?, 1 + i % 8, 0, CAST('S' || ((i * 7919) % 8000) AS BLOB), "
            "100 + i % 900 + 0.25, 99.5, 1.5, NULL, "
            "CAST(printf('09:31:%02d', 10 + i % 50) AS BLOB), CAST('' AS BLOB), "
            "CAST('Alert' || char(13, 10) || printf('w_id=%d&symbol=S%d&last=%d.25&prev_close="
            "99.5&sma_divergence=1.5&time=09%%3A31%%3A%d', 1 + i % 8, (i * 7919) % 8000, "
            "100 + i % 900, 10 + i % 50) || char(13, 10) AS BLOB) FROM n"));
        for (const qint64 value : {rows, BigDayStartUs, DayUs, rows})
            query.addBindValue(value);
        if (!query.exec())
            std::fprintf(stderr, "bench_Journal: %s\n", qPrintable(query.lastError().text()));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    TJournalStore(target, TJournalStore::Write);
    return target;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const TJournalTarget target = TJournalTarget::File(dir.filePath(QStringLiteral("j.sqlite")));

    // Rounds taken in turns, each variant's cheapest counting: what other work on the machine
    // adds only ever makes a round dearer.
    const std::vector<std::string> paced = AlertTexts(PacedAlerts);
    TCost without{1e9, 1e9};
    TCost with{1e9, 1e9};
    for (int round = 0; round < PacedRounds; ++round) {
        const TCost plain = Paced(paced, nullptr);
        without = {std::min(without.Thread, plain.Thread),
                   std::min(without.Process, plain.Process)};
        TJournalWriter writer(target);
        const TCost journaled = Paced(paced, &writer);
        with = {std::min(with.Thread, journaled.Thread), std::min(with.Process, journaled.Process)};
    }
    std::printf("journal_gui_cpu_us_per_alert_without: %.3f\n", without.Thread / PacedAlerts * 1e6);
    std::printf("journal_gui_cpu_us_per_alert_with: %.3f\n", with.Thread / PacedAlerts * 1e6);
    std::printf("journal_gui_cpu_ratio: %.3f (goal <= 1.10)\n", with.Thread / without.Thread);
    std::printf("journal_process_cpu_ratio: %.3f\n", with.Process / without.Process);
    {
        TJournalStore store(target, TJournalStore::Read);
        std::printf("journal_bytes_per_alert: %.1f\n",
                    double(store.SizeBytes()) / double(store.Count({})));
    }
    WriterAgainstPlainInserts(dir);

    // The live core pipeline on the same texts, then the replay of as many journaled alerts as
    // --headless --replay --speed max makes it: read back, and written as JSON lines.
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
    double pipelineMs = 1e9;
    for (int round = 0; round < 3; ++round)
        pipelineMs = std::min(pipelineMs, Millis([&] {
                                  for (const std::string &text : texts)
                                      window.ReceiveAlert(TAlertEntry(1, text));
                              }));
    const TJournalTarget replayTarget =
        TJournalTarget::File(dir.filePath(QStringLiteral("replay.sqlite")));
    {
        TJournalStore replayStore(replayTarget, TJournalStore::Write);
        replayStore.Insert(records);
    }
    std::size_t replayed = 0;
    std::size_t bytes = 0;
    TJournalStore replayStore(replayTarget, TJournalStore::Read);
    double replayMs = 1e9;
    for (int round = 0; round < 3; ++round) {
        replayed = bytes = 0;
        replayMs = std::min(replayMs, Millis([&] {
                                TJournalReplay replay(replayStore, {}, 0);
                                std::string lines;
                                while (replay.Advance([&](const TJournalRecord &record) {
                                    AppendReplayLine(lines, record);
                                    ++replayed;
                                })) {
                                    bytes += lines.size();
                                    lines.clear();
                                }
                                bytes += lines.size();
                            }));
    }
    const double pipelineRate = PipelineAlerts / pipelineMs * 1000;
    const double replayRate = double(replayed) / replayMs * 1000;
    std::printf("pipeline_alerts_per_s: %.0f\n", pipelineRate);
    std::printf("replay_alerts_per_s: %.0f (goal >= 200000; %zu bytes of JSON lines)\n", replayRate,
                bytes);
    std::printf("replay_to_pipeline_ratio: %.3f\n", replayRate / pipelineRate);

    const qint64 rows = qEnvironmentVariableIsSet("PRAVEL_BENCH_JOURNAL_ROWS")
                            ? qEnvironmentVariable("PRAVEL_BENCH_JOURNAL_ROWS").toLongLong()
                            : 10'000'000;
    const auto madeStart = steady_clock::now();
    const TJournalTarget bigTarget = BigJournal(rows);
    std::printf("journal_big_ready_s: %.1f\n",
                duration<double>(steady_clock::now() - madeStart).count());
    TJournalFilter symbol;
    symbol.SymbolPrefix = "S123";
    TJournalFilter day;
    day.Windows = {3};
    day.Received.FirstUs = BigDayStartUs;
    day.Received.LastUs = BigDayStartUs + DayUs - 1;
    TJournalStore reader(bigTarget, TJournalStore::Read);
    const qint64 newest = std::numeric_limits<qint64>::max();
    std::printf("journal_rows: %lld\n", rows);
    std::printf("journal_bytes_per_alert_big: %.1f\n", double(reader.SizeBytes()) / double(rows));
    const auto [baselineMs, baselineFirstMs] =
        MedianMillis([&] { reader.Newest({}, newest, PageSize); });
    const auto [symbolMs, symbolFirstMs] =
        MedianMillis([&] { reader.Newest(symbol, newest, PageSize); });
    const auto [dayMs, dayFirstMs] = MedianMillis([&] { reader.Newest(day, newest, PageSize); });
    std::printf("first_page_ms_baseline_whole_journal: %.2f (first run %.2f)\n", baselineMs,
                baselineFirstMs);
    std::printf("symbol_search_first_page_ms: %.2f (first run %.2f; goal <= 50)\n", symbolMs,
                symbolFirstMs);
    std::printf("symbol_search_to_baseline_ratio: %.2f\n", symbolMs / baselineMs);
    std::printf("window_day_first_page_ms: %.2f (first run %.2f; goal <= 200)\n", dayMs,
                dayFirstMs);
    std::printf("window_day_to_baseline_ratio: %.2f\n", dayMs / baselineMs);

    // Two windows since the start of the day, as the window's "Today" asks.
    TJournalFilter twoWindows = day;
    twoWindows.Windows = {3, 4};
    twoWindows.Received.LastUs = TReceivedRange::Open;
    const double storeSymbolMs = symbolMs;
    const double storeDayMs = dayMs;
    const double storeTwoMs =
        Millis([&] { reader.Newest(twoWindows, std::numeric_limits<qint64>::max(), PageSize); });
    // The first search of a new window opens the model's connections; the others reuse them,
    // as the window's later searches do.
    THistoryModel history(bigTarget);
    history.SetPageSize(PageSize);
    const THistoryTimes historyOpening = HistoryModelTimes(history, day);
    const THistoryTimes historyDay = HistoryModelTimes(history, day);
    const THistoryTimes historySymbol = HistoryModelTimes(history, symbol);
    const THistoryTimes historyTwo = HistoryModelTimes(history, twoWindows);
    std::printf("history_opening_window_day_first_page_ms: %.2f\n", historyOpening.FirstPageMs);
    std::printf("history_window_day_first_page_ms: %.2f\n", historyDay.FirstPageMs);
    std::printf("history_window_day_ratio_to_store_page: %.2f\n",
                historyDay.FirstPageMs / storeDayMs);
    std::printf("history_window_day_count_ms: %.1f\n", historyDay.CountMs);
    std::printf("history_symbol_first_page_ms: %.2f\n", historySymbol.FirstPageMs);
    std::printf("history_symbol_ratio_to_store_page: %.2f\n",
                historySymbol.FirstPageMs / storeSymbolMs);
    std::printf("history_symbol_count_ms: %.1f\n", historySymbol.CountMs);
    std::printf("two_windows_today_store_page_ms: %.2f\n", storeTwoMs);
    std::printf("history_two_windows_today_first_page_ms: %.2f\n", historyTwo.FirstPageMs);
    std::printf("history_two_windows_today_ratio_to_store_page: %.3f\n",
                historyTwo.FirstPageMs / storeTwoMs);
    std::printf("history_two_windows_today_count_ms: %.1f\n", historyTwo.CountMs);
    return 0;
}
