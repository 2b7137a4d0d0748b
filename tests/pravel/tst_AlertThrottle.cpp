/*
 * Checks that a throttle turns a stream of alerts into at most one announcement per interval, each
 * naming the symbols gathered. Time here is a member of the test class that the throttle reads
 * through a function, so it stands still until a test moves it. Alerts are added, the waiting time
 * is asked for, and taking the due batch both empties the throttle and starts the next interval.
 */
#include "pravel/announce/AlertThrottle.h"

#include <QTest>

using namespace std::chrono_literals;

// Makes the vector known to Qt's meta-type system, through which addColumn and QFETCH carry and
// check a column's type.
Q_DECLARE_METATYPE(std::vector<std::string>)

class tst_AlertThrottle : public QObject
{
    Q_OBJECT

    TMonotonicTime m_now = TMonotonicTime(1000s);
    // The function captures this and reads m_now at each call, so moving m_now also shifts time
    // for a throttle that is already built.
    TMonotonicClock Clock()
    {
        return [this] { return m_now; };
    }

private slots:
    void summarisesTheGatheredSymbols_data()
    {
        QTest::addColumn<std::vector<std::string>>("symbols");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("alerts");
        QTest::newRow("one") << std::vector<std::string>{"PYPL"} << "PYPL" << 1;
        QTest::newRow("two") << std::vector<std::string>{"PYPL", "MCD"} << "PYPL and MCD" << 2;
        QTest::newRow("three named")
            << std::vector<std::string>{"PYPL", "MCD", "KO"} << "PYPL, MCD and KO" << 3;
        QTest::newRow("five: three named, two counted")
            << std::vector<std::string>{"PYPL", "MCD", "KO", "AAPL", "IBM"}
            << "PYPL, MCD, KO and 2 more" << 5;
        QTest::newRow("repeats count once, in order of first arrival")
            << std::vector<std::string>{"MCD", "MCD", "PYPL", "MCD"} << "MCD and PYPL" << 4;
        // The symbol as the window shows it, which the window caps; a cut one would name another.
        QTest::newRow("a symbol at its cap, whole")
            << std::vector<std::string>{std::string(64, 'X')} << QString(64, 'X') << 1;
    }

    void summarisesTheGatheredSymbols()
    {
        QFETCH(std::vector<std::string>, symbols);
        QFETCH(QString, summary);
        QFETCH(int, alerts);
        TAlertThrottle throttle(2s, Clock());
        for (const std::string &symbol : symbols)
            throttle.Add(symbol);
        const auto batch = throttle.TakeDue();
        QVERIFY(batch);
        QCOMPARE(QString::fromStdString(batch->Summary()), summary);
        // Repeats still count as alerts: MCD, MCD, PYPL, MCD gives 4 here, though the summary
        // names two symbols.
        QCOMPARE(batch->AlertCount, alerts);
        QVERIFY(!throttle.Pending());
    }

    // The first alert goes at once; what follows within the interval waits for its end and
    // goes as one.
    void oneAnnouncementPerInterval()
    {
        TAlertThrottle throttle(2s, Clock());
        QVERIFY(!throttle.TimeUntilDue());
        throttle.Add("A");
        // Zero means an alert is waiting and may go now; the empty optional above means nothing is
        // waiting.
        QCOMPARE(throttle.TimeUntilDue(), std::optional(0ms));
        QCOMPARE(throttle.TakeDue()->Summary(), "A");
        QVERIFY(!throttle.TakeDue());

        // The last add falls 1000 ms after "A" was taken, which leaves 1000 ms of the 2 s. The
        // first pass has i = 0 and adds "C", hence "C and B" below.
        for (int i = 0; i < 1000; ++i) {
            m_now += 1ms;
            throttle.Add(i % 2 ? "B" : "C");
            QVERIFY(!throttle.TakeDue());
        }
        QCOMPARE(throttle.TimeUntilDue(), std::optional(1000ms));
        m_now += 999ms;
        QVERIFY(!throttle.TakeDue());
        // This completes 2000 ms since the take: the batch is due at the very end of the interval,
        // not one step after it.
        m_now += 1ms;
        const auto burst = throttle.TakeDue();
        QVERIFY(burst);
        QCOMPARE(burst->AlertCount, 1000);
        QCOMPARE(burst->Summary(), "C and B");
        QVERIFY(!throttle.Pending());

        // A quiet interval later the next alert goes at once again.
        m_now += 5s;
        throttle.Add("D");
        QCOMPARE(throttle.TakeDue()->Summary(), "D");
    }

    void droppingForgetsTheGatheredAlerts()
    {
        TAlertThrottle throttle(2s, Clock());
        throttle.Add("A");
        throttle.Drop();
        QVERIFY(!throttle.Pending());
        // A first alert would be due at once, so getting nothing here comes from the drop and not
        // from waiting.
        QVERIFY(!throttle.TakeDue());
    }

    // Distinct symbols are told apart up to a bound, past which each alert counts as one more.
    void aFloodOfDistinctSymbolsStaysBounded()
    {
        TAlertThrottle throttle(2s, Clock());
        const int count = 100000;
        for (int i = 0; i < count; ++i)
            throttle.Add(std::to_string(i));
        const auto batch = throttle.TakeDue();
        QCOMPARE(batch->SymbolCount, count);
        // Three symbols are named and the rest counted, so 100000 distinct ones end in "and 99997
        // more".
        QCOMPARE(batch->Summary(), "0, 1, 2 and " + std::to_string(count - 3) + " more");
    }
};

QTEST_APPLESS_MAIN(tst_AlertThrottle)
#include "tst_AlertThrottle.moc"
