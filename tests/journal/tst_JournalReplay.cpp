/*
 * Checks that a replay hands out stored records in the order written, spaced by their receive
 * times and the speed, on a clock that the test moves instead of sleeping. Before each test row,
 * init writes the six records of Offsets to a new SQLite file, and cleanup closes and deletes it.
 * A test builds a replay over that store and calls Advance until it returns an empty optional,
 * which means nothing is left; otherwise the value is the time to wait. Raw holds a record's
 * position, so comparing it shows both which records came and in what order.
 */
#include "JournalSamples.h"
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Alerts received at these offsets (ms) after the first, written in this order.
const std::vector<int> Offsets = {0, 100, 100, 1000, 900, 3000};

} // namespace

class TestJournalReplay : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TJournalStore> m_store;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<TJournalStore>(
            TJournalTarget::File(m_dir.filePath(QStringLiteral("journal.sqlite"))),
            TJournalStore::Write);
        std::vector<TJournalRecord> records;
        for (std::size_t n = 0; n < Offsets.size(); ++n) {
            TJournalRecord record = SampleRecord(1, 0, "S", std::to_string(n));
            record.ReceivedUs = 1'700'000'000'000'000 + qint64(Offsets[n]) * 1000;
            records.push_back(record);
        }
        m_store->Insert(records);
    }
    void cleanup()
    {
        // The store goes first, so that its file is closed before the directory is deleted.
        m_store.reset();
        m_dir.remove();
        m_dir = QTemporaryDir();
    }

    // At each moment of the controlled clock (ms since the start), what has been delivered.
    void spacedAsReceivedDividedByTheSpeed_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<std::vector<int>>("moments");
        QTest::addColumn<std::vector<int>>("deliveredBy");
        QTest::addColumn<int>("firstWaitMs");
        // The record at 900 ms was written after the one at 1000 ms, so it is held back and comes
        // with it: the count goes from 3 at 999 straight to 5 at 1000. At ten times the speed that
        // step falls at 100 ms, at half speed at 2000 ms.
        QTest::newRow("real time") << 1.0 << std::vector<int>{0, 99, 100, 999, 1000, 2999, 3000}
                                   << std::vector<int>{1, 1, 3, 3, 5, 5, 6} << 100;
        QTest::newRow("ten times as fast") << 10.0 << std::vector<int>{0, 9, 10, 100, 300}
                                           << std::vector<int>{1, 1, 3, 5, 6} << 10;
        QTest::newRow("half speed") << 0.5 << std::vector<int>{0, 199, 200, 2000, 5999, 6000}
                                    << std::vector<int>{1, 1, 3, 5, 5, 6} << 200;
    }
    void spacedAsReceivedDividedByTheSpeed()
    {
        QFETCH(double, speed);
        QFETCH(std::vector<int>, moments);
        QFETCH(std::vector<int>, deliveredBy);
        QFETCH(int, firstWaitMs);
        // The replay reads this variable through the captured reference, so it has to outlive the
        // replay. Each row's first moment is 0, which makes the first Advance the start of the
        // replay.
        steady_clock::time_point now{};
        TJournalReplay replay(*m_store, {}, speed, [&now] { return now; });
        std::vector<std::string> delivered;
        const auto deliver = [&](const TJournalRecord &record) { delivered.push_back(record.Raw); };
        std::optional<microseconds> wait;
        for (std::size_t i = 0; i < moments.size(); ++i) {
            now = steady_clock::time_point(milliseconds(moments[i]));
            wait = replay.Advance(deliver);
            QCOMPARE(int(delivered.size()), deliveredBy[i]);
            if (i == 0)
                QCOMPARE(duration_cast<milliseconds>(*wait).count(), firstWaitMs);
        }
        QVERIFY(!wait);
        // In the order written: the one received earlier than its predecessor comes after it.
        QCOMPARE(delivered, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
        QCOMPARE(replay.ReplayedUs(), 1'700'000'000'000'000 + 3'000'000);
    }

    void asFastAsTakenAcrossPages()
    {
        // Two pages and a half.
        const int total = TJournalReplay::PageSize * 5 / 2;
        std::vector<TJournalRecord> more;
        // Starts at 6 because init has already stored "0" to "5", so Raw goes on matching the
        // running count.
        for (int n = 6; n < total; ++n) {
            TJournalRecord record = SampleRecord(2, 0, "S", std::to_string(n));
            record.ReceivedUs = 1'700'000'010'000'000 + n;
            more.push_back(record);
        }
        m_store->Insert(more);
        steady_clock::time_point now{};
        TJournalReplay replay(*m_store, {}, 0, [&now] { return now; });
        int delivered = 0;
        int turns = 0;
        std::optional<microseconds> wait;
        do {
            wait = replay.Advance([&](const TJournalRecord &record) {
                QCOMPARE(record.Raw, std::to_string(delivered));
                ++delivered;
            });
            ++turns;
            QVERIFY(!wait || *wait == 0us);
        } while (wait);
        QCOMPARE(delivered, total);
        // A page a turn, so that an event loop gets its turns.
        QVERIFY(turns >= 3);
    }

    void onlyWhatTheFilterLetsThrough()
    {
        TJournalFilter filter;
        // Lets through the records at 100, 100 and 900 ms. The first two lie exactly on the lower
        // bound, and the one at 1000 ms is a microsecond past the upper.
        filter.Received.FirstUs = 1'700'000'000'000'000 + 100'000;
        filter.Received.LastUs = 1'700'000'000'000'000 + 999'999;
        TJournalReplay replay(*m_store, filter, 0);
        std::vector<std::string> delivered;
        // The condition asks whether the optional holds a value, so a wait of zero keeps the loop
        // going.
        while (
            replay.Advance([&](const TJournalRecord &record) { delivered.push_back(record.Raw); }))
            ;
        QCOMPARE(delivered, (std::vector<std::string>{"1", "2", "4"}));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    TestJournalReplay test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_JournalReplay.moc"
