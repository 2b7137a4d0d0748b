/*
 * Checks that a list of alerts gives its entries newest first, stops at its cap and can be emptied
 * and used again, each test filling a list of its own through Add and reading it back through
 * Entries().
 */
#include "pravel/alerts/NewestFirstList.h"

#include <QTest>

#include <cmath>

namespace {

// The number goes into the symbol, so that a test can tell from Symbol alone when an entry was
// added.
TQuickStrikeEntry Entry(int number)
{
    return {"S" + std::to_string(number), double(number), NAN, NAN, ""};
}

} // namespace

class tst_NewestFirstList : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheNewestFirstAndDropsTheOldestAtTheCap_data()
    {
        QTest::addColumn<int>("added");
        QTest::newRow("one") << 1;
        QTest::newRow("just below the cap") << 999;
        QTest::newRow("exactly the cap") << 1000;
        QTest::newRow("one over the cap") << 1001;
        QTest::newRow("far over the cap") << 2500;
    }

    void keepsTheNewestFirstAndDropsTheOldestAtTheCap()
    {
        QFETCH(int, added);
        TNewestFirstList list;
        for (int i = 1; i <= added; ++i)
            list.Add(Entry(i));
        const TQuickStrikeEntries &entries = list.Entries();
        const int expected = std::min(added, TNewestFirstList::MaxEntries);
        QCOMPARE(entries.size(), expected);
        // With 1001 added, entries[0] is S1001 and entries[999] is S2; S1 has dropped off the end.
        for (int i = 0; i < expected; ++i)
            QCOMPARE(entries[i].Symbol, "S" + std::to_string(added - i));
    }

    void sameSymbolTwiceGivesTwoEntries()
    {
        TNewestFirstList list;
        list.Add({"A", 1.0, NAN, NAN, "10:00:00"});
        list.Add({"A", 2.0, NAN, NAN, "10:00:01"});
        QCOMPARE(list.Entries().size(), 2);
        QCOMPARE(list.Entries()[0].Time, std::string("10:00:01"));
        QCOMPARE(list.Entries()[1].Last, 1.0);
    }

    void clearEmptiesAndTheNextAlertStartsAFreshList()
    {
        TNewestFirstList list;
        for (int i = 1; i <= 5; ++i)
            list.Add(Entry(i));
        // A copy, not a reference: it has to keep its five entries after Clear() and the next Add.
        const TQuickStrikeEntries handedOver = list.Entries();
        list.Clear();
        QVERIFY(list.Entries().empty());
        list.Add(Entry(9));
        QCOMPARE(list.Entries().size(), 1);
        QCOMPARE(list.Entries()[0].Symbol, std::string("S9"));
        QCOMPARE(handedOver.size(), 5);
    }
};

QTEST_GUILESS_MAIN(tst_NewestFirstList)
#include "tst_NewestFirstList.moc"
