/*
 * Checks a newest-first list whose copies share storage and yet keep their own contents. Two
 * step-by-step tests drive it against a reference, a std::deque in one and the list's own previous
 * state in the other, with fixed seeds so that a failing run repeats. The rest pin down small
 * cases: item order, two copies that both add, and access outside the bounds, which throws.
 */
#include "pravel/alerts/HistoryList.h"

#include <QTest>

#include <deque>
#include <random>
#include <string>

class tst_HistoryList : public QObject
{
    Q_OBJECT

private slots:
    void newestItemComesFirst()
    {
        THistoryList<std::string> list{"c", "b", "a"};
        list.PushFront("d");
        QCOMPARE(list.ToVector(), (std::vector<std::string>{"d", "c", "b", "a"}));
        QCOMPARE(list.front(), std::string("d"));
        QCOMPARE(list.back(), std::string("a"));
        list.PopBack();
        QCOMPARE(list.ToVector(), (std::vector<std::string>{"d", "c", "b"}));
        QCOMPARE(list[1], std::string("c"));
    }

    void copiesThatBothAddKeepTheirOwnItems_data()
    {
        QTest::addColumn<bool>("originalFirst");
        QTest::newRow("original adds first") << true;
        QTest::newRow("copy adds first") << false;
    }

    // Storage is shared after the copy and before the adds; whichever list adds second must not
    // see or overwrite the other's item, hence both orders.
    void copiesThatBothAddKeepTheirOwnItems()
    {
        QFETCH(bool, originalFirst);
        THistoryList<std::string> original{"b", "a"};
        THistoryList<std::string> copy = original;
        QVERIFY(copy.SharesStorageWith(original));
        if (originalFirst) {
            original.PushFront("from original");
            copy.PushFront("from copy");
        } else {
            copy.PushFront("from copy");
            original.PushFront("from original");
        }
        QCOMPARE(original.ToVector(), (std::vector<std::string>{"from original", "b", "a"}));
        QCOMPARE(copy.ToVector(), (std::vector<std::string>{"from copy", "b", "a"}));
    }

    void behavesLikeADequeAndKeepsEverySnapshot_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("cap");
        QTest::newRow("capped at 1000 like an alert list") << 21u << 1000;
        QTest::newRow("small cap, many compactions") << 22u << 5;
        // A cap of -1 means none: steps then clear about once in 300, and otherwise remove from
        // the back about once in three when there is something to remove.
        QTest::newRow("with clears") << 23u << -1;
    }

    void behavesLikeADequeAndKeepsEverySnapshot()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, cap);
        std::mt19937 random(seed);
        std::deque<int> reference;
        THistoryList<int> list;
        std::vector<std::pair<THistoryList<int>, std::vector<int>>> snapshots;
        for (int step = 0; step < 5000; ++step) {
            // Testing the cap first means the capped rows draw no random numbers; they push on
            // each step and pop once past the cap.
            if (cap < 0 && random() % 300 == 0) {
                list.Clear();
                reference.clear();
            } else if (cap < 0 && !reference.empty() && random() % 3 == 0) {
                list.PopBack();
                reference.pop_back();
            } else {
                list.PushFront(step);
                reference.push_front(step);
                if (cap > 0 && int(reference.size()) > cap) {
                    list.PopBack();
                    reference.pop_back();
                }
            }
            QCOMPARE(list.size(), int(reference.size()));
            // Each snapshot pairs a list copy with a plain vector. They are compared only after
            // all 5000 steps, so a later change that leaked into shared storage would show.
            if (step % 37 == 0)
                snapshots.emplace_back(list, std::vector<int>(reference.begin(), reference.end()));
        }
        QCOMPARE(list.ToVector(), std::vector<int>(reference.begin(), reference.end()));
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list[i], reference[i]);
        for (const auto &[snapshot, expected] : snapshots)
            QCOMPARE(snapshot.ToVector(), expected);
    }

    // A viewer that holds the previous state, as a grid does, learns how many items came in at
    // the front; whenever it is told a count, the rest of the list is the older one's items.
    void tellsHowManyItemsCameInAtTheFront_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("clearEvery");
        QTest::newRow("capped at 1000 like an alert list") << 31u << 1000 << 0;
        QTest::newRow("small cap, the log renewed often") << 32u << 5 << 0;
        QTest::newRow("cleared now and then") << 33u << 50 << 97;
    }

    void tellsHowManyItemsCameInAtTheFront()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, cap);
        QFETCH(int, clearEvery);
        std::mt19937 random(seed);
        THistoryList<int> list;
        THistoryList<int> viewer;
        int told = 0;
        for (int step = 1; step <= 3000; ++step) {
            const int adds = 1 + int(random() % 3);
            for (int i = 0; i < adds; ++i) {
                // With at most three adds a step, step * 4 + i gives each item added here its own
                // number, so a shifted list cannot compare equal by chance.
                list.PushFront(step * 4 + i);
                if (list.size() > cap)
                    list.PopBack();
            }
            bool cleared = false;
            if (clearEvery && step % clearEvery == 0) {
                // The single item pushed after the clear must not pass for one added item: the
                // older items are gone, so the answer has to be -1.
                list.Clear();
                list.PushFront(step * 4);
                cleared = true;
            }
            const int added = list.AddedSince(viewer);
            if (cleared)
                QCOMPARE(added, -1);
            if (added >= 0) {
                // Counts the steps answered with a number. At cap 5, about 6000 adds renew the log
                // some 1200 times, which leaves about 1800 steps, above the 1500 asked for below.
                ++told;
                QCOMPARE(added, adds);
                // With 3 added and a cap of 5, list[3] and list[4] have to be viewer[0] and
                // viewer[1]; the viewer's oldest three dropped off.
                for (int i = added; i < list.size(); ++i)
                    QCOMPARE(list[i], viewer[i - added]);
            }
            viewer = list;
        }
        // Renewing the log takes one add in about as many as the list holds.
        QVERIFY2(told > 3000 / 2, qPrintable(QString::number(told)));
        QCOMPARE(list.AddedSince(list), 0);
        QCOMPARE(THistoryList<int>().AddedSince(list), -1);
        THistoryList<int> sibling = viewer;
        sibling.PushFront(-1);
        list.PushFront(-2);
        // Neither copy is a later state of the other, though both grew out of the same one.
        QCOMPARE(sibling.AddedSince(viewer), 1);
        QCOMPARE(list.AddedSince(sibling), -1);
        QCOMPARE(sibling.AddedSince(list), -1);
    }

    void indexOutsideTheListFailsAnAssertion()
    {
        // One item makes 1 the first index out of range. The failed access leaves the list usable,
        // since the next call pops that item.
        THistoryList<int> list{1};
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, list[1]);
        list.PopBack();
        QVERIFY(list.empty());
        QVERIFY(list.begin() == list.end());
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, list.PopBack());
    }
};

QTEST_GUILESS_MAIN(tst_HistoryList)
#include "tst_HistoryList.moc"
