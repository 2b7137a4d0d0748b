// The journal writer's CPU per alert (the appending thread and the writer's thread together, from
// the first alert handed over until the last is committed), against the least any program pays
// for the same rows in the same schema: SQLite's C interface, one prepared single-row insert,
// one transaction per batch of the writer's size. Goal: a ratio <= 1.3. The same plain insert
// into the table without its indexes says what the indexes cost. Best of a few rounds, as the
// machine is shared.
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr int Alerts = 200000;
constexpr int Rounds = 3;

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<TJournalRecord> Records()
{
    std::vector<TJournalRecord> records;
    records.reserve(Alerts);
    const qint64 start = JournalNowUs();
    for (int i = 0; i < Alerts; ++i) {
        TJournalRecord record;
        record.ReceivedUs = start + i * 500;
        record.WindowId = 1 + i % 8;
        record.Kind = i % 3;
        record.Symbol = "S" + std::to_string(i % 3000);
        record.Last = 100 + i % 97 * 0.25;
        record.PrevClose = 99.5;
        record.Time = "09:31:" + std::to_string(10 + i % 50);
        record.Raw = "Alert\r\nw_id=" + std::to_string(record.WindowId) +
                     "&symbol=" + record.Symbol + "&last=" + std::to_string(record.Last) +
                     "&prev_close=99.5&time=09%3A31%3A" + std::to_string(10 + i % 50) + "\r\n";
        records.push_back(std::move(record));
    }
    return records;
}

double WriterSeconds(const QString &fileName, const std::vector<TJournalRecord> &records)
{
    const double start = ProcessCpuSeconds();
    {
        TJournalWriter writer(TJournalTarget::File(fileName));
        // Handed over faster than any feed comes: a flush now and then keeps the queue within
        // what it holds, so that nothing is dropped (waiting costs no CPU).
        int handed = 0;
        for (const TJournalRecord &record : records) {
            writer.Append(record);
            if (++handed % 20000 == 0)
                writer.Flush();
        }
        const TJournalWriter::TEnd end = writer.Finish(std::chrono::minutes(10));
        if (end.Left.Count != 0 || end.LostInRun != 0)
            std::fprintf(stderr, "bench_JournalWriter: %lld alerts lost\n", end.LostInRun);
    }
    return ProcessCpuSeconds() - start;
}

void Bind(sqlite3_stmt *statement, int column, double value)
{
    if (value != value)
        sqlite3_bind_null(statement, column);
    else
        sqlite3_bind_double(statement, column, value);
}

void Bind(sqlite3_stmt *statement, int column, const std::string &text)
{
    sqlite3_bind_blob(statement, column, text.data(), int(text.size()), SQLITE_STATIC);
}

// The same schema, made by the journal itself; without its indexes if asked.
double PlainSeconds(const QString &fileName, const std::vector<TJournalRecord> &records,
                    bool indexes)
{
    {
        TJournalStore store(TJournalTarget::File(fileName), TJournalStore::Write);
    }
    sqlite3 *db = nullptr;
    sqlite3_open(fileName.toLocal8Bit().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
    if (!indexes)
        sqlite3_exec(db,
                     "DROP INDEX alerts_received; DROP INDEX alerts_window_time; "
                     "DROP INDEX alerts_symbol_time; DROP INDEX alerts_key",
                     nullptr, nullptr, nullptr);
    const double start = ProcessCpuSeconds();
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO alerts (received_us, window_id, kind, symbol, last, "
                       "prev_close, sma_divergence, dist_from_bb, server_time, action, raw, "
                       "writer_session, writer_sequence) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?)",
                       -1, &insert, nullptr);
    const std::size_t batch = TJournalWriter::TOptions().BatchSize;
    for (std::size_t first = 0; first < records.size(); first += batch) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::size_t i = first; i < std::min(records.size(), first + batch); ++i) {
            const TJournalRecord &record = records[i];
            sqlite3_bind_int64(insert, 1, record.ReceivedUs);
            sqlite3_bind_int(insert, 2, record.WindowId);
            sqlite3_bind_int(insert, 3, record.Kind);
            Bind(insert, 4, record.Symbol);
            Bind(insert, 5, record.Last);
            Bind(insert, 6, record.PrevClose);
            Bind(insert, 7, record.SmaDivergence);
            Bind(insert, 8, record.DistFromBB);
            Bind(insert, 9, record.Time);
            Bind(insert, 10, record.Action);
            Bind(insert, 11, record.Raw);
            sqlite3_bind_int64(insert, 12, 12345);
            sqlite3_bind_int64(insert, 13, qint64(i) + 1);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ProcessCpuSeconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const std::vector<TJournalRecord> records = Records();
    double writer = 1e9;
    double plain = 1e9;
    double bare = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const QString prefix = folder.filePath(QString::number(round));
        writer =
            std::min(writer, WriterSeconds(prefix + QStringLiteral("-writer.sqlite"), records));
        plain =
            std::min(plain, PlainSeconds(prefix + QStringLiteral("-plain.sqlite"), records, true));
        bare =
            std::min(bare, PlainSeconds(prefix + QStringLiteral("-bare.sqlite"), records, false));
    }
    std::printf("journal_writer_cpu_us_per_alert: %.3f\n", writer / Alerts * 1e6);
    std::printf("journal_plain_sqlite_cpu_us_per_alert: %.3f\n", plain / Alerts * 1e6);
    std::printf("journal_writer_to_plain_ratio: %.3f (goal <= 1.3)\n", writer / plain);
    std::printf("journal_plain_sqlite_without_indexes_cpu_us_per_alert: %.3f\n",
                bare / Alerts * 1e6);
    std::printf("journal_indexes_share_of_plain_insert: %.3f\n", 1 - bare / plain);
    return 0;
}
