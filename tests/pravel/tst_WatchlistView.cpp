/*
 * Feeds alerts one at a time into a newest-first list and checks the filtered view that a
 * watchlist picks from it. Each step adds to the list first and then passes the list's entries to
 * the view's Added, whose result tells what changed. Another test runs such a view beside one
 * rebuilt from the whole list and compares the two. The last test filters a separate kind of list
 * in a single call, with no view kept between calls.
 */
#include "pravel/alerts/NewestFirstList.h"
#include "pravel/watchlist/WatchlistView.h"

#include <QTest>

#include <random>

namespace {

TQuickStrikeEntry Entry(const std::string &symbol, double last = 1)
{
    // The time is the same for all entries, so only symbol and price can tell two of them apart.
    return {symbol, last, 1, 0, "09:30:00"};
}

// Symbols of a list, newest first, joined by spaces; each entry's price tells it from others
// of the same symbol.
template <typename List> QString Shown(const List &list)
{
    QStringList shown;
    // Whole prices up to 999999 print without a decimal point or exponent, so price 4 gives
    // "AAPL/4".
    for (const auto &entry : list)
        shown +=
            QString::fromStdString(entry.Symbol) + QLatin1Char('/') + QString::number(entry.Last);
    return shown.join(QLatin1Char(' '));
}

} // namespace

class tst_WatchlistView : public QObject
{
    Q_OBJECT

private slots:
    void viewFollowsTheList_data()
    {
        QTest::addColumn<QStringList>("alerts");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<int>>("changes");
        QTest::newRow("only listed symbols, newest first")
            << QStringList{"AAPL", "MSFT", "IBM", "AAPL"} << QString("AAPL/4 IBM/3 AAPL/1")
            << QList<int>{TWatchlistView::NewestJoined, TWatchlistView::Unchanged,
                          TWatchlistView::NewestJoined, TWatchlistView::NewestJoined};
        QTest::newRow("letter case is another symbol")
            << QStringList{"aapl", "AAPL "} << QString()
            << QList<int>{TWatchlistView::Unchanged, TWatchlistView::Unchanged};
        QTest::newRow("nothing listed arrives")
            << QStringList{"MSFT", "GE"} << QString()
            << QList<int>{TWatchlistView::Unchanged, TWatchlistView::Unchanged};
    }
    void viewFollowsTheList()
    {
        QFETCH(QStringList, alerts);
        QFETCH(QString, shown);
        QFETCH(QList<int>, changes);
        const TWatchlist watchlist({"AAPL", "IBM"});
        TNewestFirstList list;
        TWatchlistView view;
        QList<int> seen;
        double last = 0;
        for (const QString &symbol : alerts) {
            // Prices count up from 1, so an expected "IBM/3" means the third alert of the row.
            list.Add(Entry(symbol.toStdString(), ++last));
            seen += view.Added(list.Entries(), watchlist);
        }
        QCOMPARE(Shown(view.Entries()), shown);
        QCOMPARE(seen, changes);
    }

    // At the list's cap the oldest entry falls off with every alert; a listed one leaves the
    // view with it, and the view says so even when the new entry is not listed.
    void listedEntryLeavesWithTheListsOldest()
    {
        const TWatchlist watchlist({"AAPL"});
        TNewestFirstList list;
        TWatchlistView view;
        list.Add(Entry("AAPL", 0));
        QCOMPARE(view.Added(list.Entries(), watchlist), TWatchlistView::NewestJoined);
        // One AAPL and MaxEntries - 1 MSFT fill the list exactly to its cap, so nothing may drop
        // out before GE is added below.
        for (int n = 1; n < TNewestFirstList::MaxEntries; ++n) {
            list.Add(Entry("MSFT", n));
            QCOMPARE(view.Added(list.Entries(), watchlist), TWatchlistView::Unchanged);
        }
        QCOMPARE(Shown(view.Entries()), QString("AAPL/0"));
        list.Add(Entry("GE"));
        QCOMPARE(view.Added(list.Entries(), watchlist), TWatchlistView::OldestLeft);
        QVERIFY(view.Entries().empty());
    }

    // Alert by alert, the view always equals the one built from the whole list, through the
    // cap, a clear and a new watchlist.
    void stepByStepEqualsRebuilt()
    {
        // The fixed seed gives the same sequence of alerts on each run, so a failure can be
        // repeated.
        std::mt19937 random(13);
        const std::vector<std::string> symbols = {"AAPL", "MSFT", "IBM", "GE", "PYPL", "MCD"};
        TWatchlist watchlist({"AAPL", "MCD"});
        TNewestFirstList list;
        TWatchlistView view;
        TWatchlistView rebuilt;
        for (int n = 0; n < 3 * TNewestFirstList::MaxEntries; ++n) {
            if (n == 1500) {
                list.Clear();
                view.Clear();
            }
            if (n == 2000) {
                watchlist = TWatchlist({"IBM"});
                // The entries already in the view were picked by the old watchlist, so the whole
                // list has to be filtered again before the next Added.
                view.Rebuild(list.Entries(), watchlist);
            }
            list.Add(Entry(symbols[random() % symbols.size()], n));
            view.Added(list.Entries(), watchlist);
            rebuilt.Rebuild(list.Entries(), watchlist);
            // Both views advance at each step but are compared only at some: after the clear at
            // 1500 first at 1552, after the new watchlist at 2037.
            if (n % 97 == 0 || n > 2990)
                QCOMPARE(Shown(view.Entries()), Shown(rebuilt.Entries()));
        }
    }

    void bollingerListKeepsItsOrder()
    {
        const TBollingerEntries list = {{"PYPL", 1, 1, 5, {}},
                                        {"MSFT", 2, 1, -4, {}},
                                        {"MCD", 3, 1, 3, {}},
                                        {"ibm", 4, 1, 2, {}}};
        // The result follows the list's order, not the watchlist's, which names MCD first; "ibm"
        // stays out because its case differs.
        QCOMPARE(Shown(WatchlistEntries(list, TWatchlist({"MCD", "PYPL", "IBM"}))),
                 QString("PYPL/1 MCD/3"));
        QVERIFY(WatchlistEntries(list, TWatchlist()).empty());
    }
};

QTEST_GUILESS_MAIN(tst_WatchlistView)
#include "tst_WatchlistView.moc"
