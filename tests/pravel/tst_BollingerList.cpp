/*
 * Checks a list that keeps one entry per symbol, ordered by the magnitude of its distance, limited
 * in size, with each entry living two minutes from its latest add. Tests drive it by direct calls
 * or by short scripts and compare the symbols in order. Time comes from a fake clock moved by
 * hand, and old entries leave when Expire is called. The final test runs random operations on the
 * list and on a simple vector that follows the same rule, and compares the two.
 */
#include "pravel/alerts/BollingerList.h"

#include <QStringList>
#include <QTest>

#include <cmath>
#include <random>

using namespace std::chrono_literals;

namespace {

// Stands for a value that an alert did not carry. It is unequal to itself, so comparisons of
// results go through isnan or leave such fields out.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A clock that moves only when the test says so.
struct TFakeClock
{
    TMonotonicTime Now = TMonotonicTime{} + 1h;
    // The returned function keeps a pointer to this clock, so the clock must outlive the list and
    // must not be moved. The tests declare it before the list for that reason.
    TMonotonicClock Function()
    {
        return [this] { return Now; };
    }
};

double Number(const QString &text)
{
    return text == "nan" ? NaN : text.toDouble();
}

// "add A 3; add C -3; delete A": each add carries its dist_from_bb, last and prev_close NaN.
void Run(TBollingerList &list, const QString &operations)
{
    // Empty parts are skipped, so blanks around a semicolon don't matter. Each operation needs a
    // verb and a symbol, and add needs a distance as third word; a verb other than "add" deletes.
    for (const QString &operation : operations.split(';', Qt::SkipEmptyParts)) {
        const QStringList words = operation.split(' ', Qt::SkipEmptyParts);
        const std::string symbol = words.at(1).toStdString();
        if (words.at(0) == "add")
            list.Add(symbol, NaN, NaN, Number(words.at(2)));
        else
            list.Delete(symbol);
    }
}

QString Symbols(const TBollingerEntries &entries)
{
    QStringList symbols;
    for (const TBollingerEntry &entry : entries)
        symbols << QString::fromStdString(entry.Symbol);
    return symbols.join(' ');
}

// The rule as written, on a plain vector: scan from the top for the place.
struct TReferenceList
{
    // Kept in SortsBefore order, with at most one entry per symbol and at most MaxEntries in all.
    // Both methods rely on this and preserve it.
    std::vector<TBollingerEntry> Entries;

    // An add that changes nothing returns early and leaves the stored values alone. Otherwise the
    // old entry is taken out first, so that the search for the new place does not meet it.
    void Add(const TBollingerEntry &entry)
    {
        // A missing value on either side matches anything. So NaN matches both 1 and 2, though
        // these differ from each other.
        const auto same = [](double a, double b) {
            return std::isnan(a) || std::isnan(b) || a == b;
        };
        for (auto it = Entries.begin(); it != Entries.end(); ++it) {
            if (it->Symbol != entry.Symbol)
                continue;
            if (same(it->Last, entry.Last) && same(it->PrevClose, entry.PrevClose) &&
                same(it->DistFromBB, entry.DistFromBB))
                return;
            // Erasing invalidates the iterator, so the loop has to end here. One erase is enough,
            // as a symbol is listed at most once.
            Entries.erase(it);
            break;
        }
        auto place = Entries.begin();
        while (place != Entries.end() && TBollingerList::SortsBefore(*place, entry))
            ++place;
        Entries.insert(place, entry);
        // An insert adds one entry, so removing one restores the limit. The entry that goes may be
        // the one just inserted, if it sorted last.
        if (Entries.size() > std::size_t(TBollingerList::MaxEntries))
            Entries.pop_back();
    }

    void Delete(const std::string &symbol)
    {
        std::erase_if(Entries, [&](const TBollingerEntry &e) { return e.Symbol == symbol; });
    }
};

} // namespace

class tst_BollingerList : public QObject
{
    Q_OBJECT

private slots:
    // The order has three steps: greater magnitude first, a missing distance after any number, and
    // the symbol's bytes to settle ties, including ties between two missing distances.
    void sortOrder_data()
    {
        QTest::addColumn<QByteArray>("xSymbol");
        QTest::addColumn<double>("xDist");
        QTest::addColumn<QByteArray>("ySymbol");
        QTest::addColumn<double>("yDist");
        QTest::addColumn<bool>("xFirst");
        QTest::newRow("greater magnitude first")
            << QByteArray("B") << 3.0 << QByteArray("A") << 2.0 << true;
        QTest::newRow("smaller magnitude later")
            << QByteArray("A") << 2.0 << QByteArray("B") << 3.0 << false;
        QTest::newRow("magnitude, not sign")
            << QByteArray("B") << -3.0 << QByteArray("A") << 2.0 << true;
        QTest::newRow("equal magnitudes in byte order")
            << QByteArray("A") << 3.0 << QByteArray("C") << -3.0 << true;
        QTest::newRow("equal magnitudes, later symbol")
            << QByteArray("C") << -3.0 << QByteArray("A") << 3.0 << false;
        QTest::newRow("shorter symbol before its extension")
            << QByteArray("AB") << 1.0 << QByteArray("ABC") << 1.0 << true;
        QTest::newRow("byte order, upper case first")
            << QByteArray("Z") << 1.0 << QByteArray("a") << 1.0 << true;
        // Bytes count as unsigned: C4 is 196 and follows Z at 90. Read as a signed char it would
        // be -60 and come first.
        QTest::newRow("bytes above 127 after ASCII")
            << QByteArray("\xC4") << 1.0 << QByteArray("Z") << 1.0 << false;
        QTest::newRow("missing distance after a greater number")
            << QByteArray("A") << NaN << QByteArray("B") << 9.0 << false;
        // A distance of zero is still a number, so it comes before a missing one even though A
        // precedes B by its bytes.
        QTest::newRow("zero before a missing distance")
            << QByteArray("B") << 0.0 << QByteArray("A") << NaN << true;
        QTest::newRow("missing distances in byte order")
            << QByteArray("A") << NaN << QByteArray("B") << NaN << true;
        QTest::newRow("missing distances, later symbol")
            << QByteArray("B") << NaN << QByteArray("A") << NaN << false;
        // The order must be strict, as searching and sorting by it require: an entry that came
        // before itself would break both. NaN needs its own row, since it does not compare equal
        // to itself.
        QTest::newRow("missing distance is not before itself")
            << QByteArray("A") << NaN << QByteArray("A") << NaN << false;
        QTest::newRow("same entry is not before itself")
            << QByteArray("A") << 1.0 << QByteArray("A") << 1.0 << false;
    }

    void sortOrder()
    {
        QFETCH(QByteArray, xSymbol);
        QFETCH(double, xDist);
        QFETCH(QByteArray, ySymbol);
        QFETCH(double, yDist);
        QFETCH(bool, xFirst);
        // Last and PrevClose are NaN on both sides, so the symbol and the distance alone decide.
        const TBollingerEntry x{xSymbol.toStdString(), NaN, NaN, xDist, {}};
        const TBollingerEntry y{ySymbol.toStdString(), NaN, NaN, yDist, {}};
        QCOMPARE(TBollingerList::SortsBefore(x, y), xFirst);
    }

    void actionsKeepOneSortedEntryPerSymbol_data()
    {
        QTest::addColumn<QString>("operations");
        QTest::addColumn<QString>("expected");
        QTest::newRow("equal magnitude goes by byte order") << "add A 3; add B -2; add C -3"
                                                            << "A C B";
        // The list is A C B with magnitudes 3, 3, 2; the second add of A lowers it to 1, so it
        // moves to the end.
        QTest::newRow("changed entry moves down") << "add A 3; add B -2; add C -3; add A 1"
                                                  << "C B A";
        QTest::newRow("changed entry moves up past one") << "add A 5; add B 3; add C 1; add A 2"
                                                         << "B A C";
        // After A drops to 2 the order is B A C with 3, 2, 1; then C at -4 has the greatest
        // magnitude and goes to the top.
        QTest::newRow("negative distance to the top")
            << "add A 5; add B 3; add C 1; add A 2; add C -4"
            << "C B A";
        QTest::newRow("same symbol twice gives one row") << "add A 1; add A 2"
                                                         << "A";
        QTest::newRow("delete of a listed symbol") << "add A 3; add B 2; delete A"
                                                   << "B";
        QTest::newRow("delete of an unlisted symbol") << "add A 3; delete Q"
                                                      << "A";
        QTest::newRow("missing distance goes below every number") << "add A 5; add C 4; add B nan"
                                                                  << "A C B";
        // Comparisons with NaN are false, so a search by magnitude alone could halt at M. A must
        // still land above M, although M was listed first.
        QTest::newRow("missing distance changes no numeric order") << "add X 5; add M nan; add A 1"
                                                                   << "X A M";
        QTest::newRow("deleting a missing distance keeps the order")
            << "add X 5; add M nan; add A 1; delete M; add B 3"
            << "X B A";
        QTest::newRow("missing distances run in byte order") << "add C nan; add A nan; add B 2"
                                                             << "B A C";
    }

    void actionsKeepOneSortedEntryPerSymbol()
    {
        QFETCH(QString, operations);
        QFETCH(QString, expected);
        TFakeClock clock;
        TBollingerList list(clock.Function());
        Run(list, operations);
        QCOMPARE(Symbols(list.Entries()), expected);
    }

    void addAndDeleteTellWhetherTheListChanged()
    {
        TFakeClock clock;
        TBollingerList list(clock.Function());
        QVERIFY(list.Add("A", 12.0, 11.0, 3.0));
        // The same values again are no change, so the result is false; a different last alone is
        // enough for true in the next line, even though the place in the list stays the same.
        QVERIFY(!list.Add("A", 12.0, 11.0, 3.0));
        QVERIFY(list.Add("A", 12.5, 11.0, 3.0));
        QVERIFY(!list.Delete("B"));
        QVERIFY(list.Delete("A"));
        QVERIFY(list.Entries().empty());
        // Deleting also removes the symbol's expiry time, not just its row.
        QVERIFY(!list.ExpiresAt("A"));
    }

    void unchangedAddOnlyRestartsTheLifetime_data()
    {
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("prevClose");
        QTest::addColumn<double>("dist");
        QTest::newRow("identical values") << 20.0 << 20.5 << -0.75;
        QTest::newRow("absent last counts as equal") << NaN << 20.5 << -0.75;
        QTest::newRow("all absent counts as equal") << NaN << NaN << NaN;
    }

    void unchangedAddOnlyRestartsTheLifetime()
    {
        QFETCH(double, last);
        QFETCH(double, prevClose);
        QFETCH(double, dist);
        TFakeClock clock;
        TBollingerList list(clock.Function());
        list.Add("A", 20.0, 20.5, -0.75);
        list.Add("B", 1.0, 1.0, 0.5);
        // A copy taken as a grid would take it, kept to see whether the refresh below touches the
        // list.
        const TBollingerEntries handedOver = list.Entries();

        clock.Now += 90s;
        QVERIFY(!list.Add("A", last, prevClose, dist));
        // Equal contents would not be enough: the storage must still be the shared one, so whoever
        // holds the earlier list has nothing to update.
        QVERIFY(list.Entries().SharesStorageWith(handedOver));
        // In the rows where last is missing, the stored 20.0 must survive and not be overwritten
        // with NaN.
        QCOMPARE(list.Entries()[0].Last, 20.0);
        // The new lifetime counts from the refresh: 90 s plus 120 s makes 210 s after the first
        // add.
        QCOMPARE(*list.ExpiresAt("A"), clock.Now + 2min);

        clock.Now += 60s; // 150 s after the first add, 60 s after the refresh
        // B was not refreshed, so at 150 s it is past its 120 s and leaves; A has until 210 s.
        QVERIFY(list.Expire());
        QCOMPARE(Symbols(list.Entries()), QString("A"));
    }

    void expiresAtTwoMinutesOnTheDot_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a moment before two minutes") << 119999 << "A B";
        QTest::newRow("exactly two minutes") << 120000 << "B";
        QTest::newRow("later still") << 130000 << "B";
        QTest::newRow("both old") << 200000 << "";
    }

    void expiresAtTwoMinutesOnTheDot()
    {
        QFETCH(int, elapsedMs);
        QFETCH(QString, expected);
        TFakeClock clock;
        const TMonotonicTime start = clock.Now;
        TBollingerList list(clock.Function());
        list.Add("A", NaN, NaN, 5.0);
        // B starts 30 s after A, so A expires at 120 s and B at 150 s, which is why just the row
        // at 200 s loses both.
        clock.Now += 30s;
        list.Add("B", NaN, NaN, 1.0);
        // Set from the start and not added to the current time, so that elapsedMs counts from the
        // add of A.
        clock.Now = start + std::chrono::milliseconds(elapsedMs);
        // "A B" is the one expected text in which nothing has expired, so any other means that
        // Expire must return true.
        const bool expectChange = expected != "A B";
        QCOMPARE(list.Expire(), expectChange);
        QCOMPARE(Symbols(list.Entries()), expected);
    }

    void expiryKeepsTheOrderOfTheRest()
    {
        TFakeClock clock;
        TBollingerList list(clock.Function());
        list.Add("A", NaN, NaN, 9.0);
        list.Add("B", NaN, NaN, 8.0);
        clock.Now += 60s;
        list.Add("C", NaN, NaN, 7.0);
        list.Add("D", NaN, NaN, 6.0);
        list.Add("E", NaN, NaN, 5.0);
        // The clock now stands at 121 s. A and B ran out at 120 s, while C, D and E have until 180
        // s.
        clock.Now += 61s;
        // B's time ended a second ago, but an entry stays listed until Expire runs, so this add
        // still gives it a new lifetime.
        list.Add("B", NaN, NaN, 8.0); // refreshed, so it stays
        QVERIFY(list.Expire());
        QCOMPARE(Symbols(list.Entries()), QString("B C D E"));
        // No time has passed since the last call, so there is nothing more to remove and the
        // result is false.
        QVERIFY(!list.Expire());
        // The list goes on sorting after the rebuild.
        list.Add("F", NaN, NaN, 6.5);
        // 6.5 lies between C at 7 and D at 6.
        QCOMPARE(Symbols(list.Entries()), QString("B C F D E"));
    }

    void aFullListDropsItsQuietestEntry_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<double>("dist");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QByteArray>("dropped");
        // The full list holds S0000 … S0999 with distances 1000 … 1 and the last one missing.
        QTest::newRow("loud newcomer pushes out the missing distance")
            << QByteArray("NEW") << 5000.0 << true << QByteArray("S0999");
        // A magnitude of 500.5 falls between S0499 at 501 and S0500 at 500, so the insert happens
        // inside the list while the entry dropped is still the last.
        QTest::newRow("newcomer in the middle")
            << QByteArray("NEW") << -500.5 << true << QByteArray("S0999");
        QTest::newRow("missing distance, earlier symbol")
            << QByteArray("AAA") << NaN << true << QByteArray("S0999");
        // Both distances are missing, so the bytes decide and ZZZ sorts after S0999. The newcomer
        // is itself the one beyond the limit, the list stays as it was, and Add returns false.
        QTest::newRow("missing distance, later symbol: the newcomer goes")
            << QByteArray("ZZZ") << NaN << false << QByteArray("ZZZ");
    }

    void aFullListDropsItsQuietestEntry()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(double, dist);
        QFETCH(bool, changed);
        QFETCH(QByteArray, dropped);
        TFakeClock clock;
        TBollingerList list(clock.Function());
        for (int i = 0; i < TBollingerList::MaxEntries; ++i) {
            // Padding to four digits makes byte order agree with the number: S0002 comes before
            // S0010, where S2 would come after S10.
            const std::string listed = QString("S%1").arg(i, 4, 10, QChar('0')).toStdString();
            list.Add(listed, NaN, NaN, i == TBollingerList::MaxEntries - 1 ? NaN : 1000.0 - i);
        }
        const TBollingerEntries before = list.Entries();
        QCOMPARE(list.Add(symbol.toStdString(), 1.0, 1.0, dist), changed);
        QCOMPARE(list.Entries().size(), TBollingerList::MaxEntries);
        // A dropped symbol must be gone from the lookup as well: it has no expiry time, and
        // deleting it finds nothing.
        QVERIFY(!list.ExpiresAt(dropped.toStdString()));
        QVERIFY(!list.Delete(dropped.toStdString()));
        if (!changed)
            QCOMPARE(Symbols(list.Entries()), Symbols(before));
        // What stays is still in order.
        for (int i = 1; i < list.Entries().size(); ++i)
            QVERIFY(TBollingerList::SortsBefore(list.Entries()[i - 1], list.Entries()[i]));
    }

    void matchesTheTopDownScanOverLongRandomRuns_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("nanPercent");
        QTest::addColumn<int>("symbols");
        // The list a grid takes catches up with a few changes one by one and is made anew after
        // many, so how often it is read decides which way it goes.
        QTest::addColumn<int>("readEvery");
        // 400 symbols can't fill the list, while 3000 can, so the rows with 3000 also test
        // dropping. Each row has its own fixed seed and repeats exactly.
        QTest::newRow("no NaN distances") << 11u << 0 << 400 << 500;
        QTest::newRow("rare NaN distances") << 12u << 2 << 400 << 500;
        QTest::newRow("frequent NaN distances") << 13u << 25 << 400 << 500;
        QTest::newRow("more symbols than the cap") << 14u << 5 << 3000 << 500;
        QTest::newRow("read after every change") << 15u << 5 << 400 << 1;
        QTest::newRow("read after every seventh change, over the cap") << 16u << 5 << 3000 << 7;
        QTest::newRow("read after every 90th change") << 17u << 5 << 400 << 90;
    }

    void matchesTheTopDownScanOverLongRandomRuns()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, nanPercent);
        QFETCH(int, symbols);
        QFETCH(int, readEvery);
        std::mt19937 random(seed);
        // The clock is not moved in this test, so nothing expires; the reference list knows no
        // expiry.
        TFakeClock clock;
        TBollingerList list(clock.Function());
        TReferenceList reference;
        for (int step = 0; step < 20000; ++step) {
            const std::string symbol = "S" + std::to_string(random() % unsigned(symbols));
            // Few distinct values, so that equal magnitudes and unchanged adds are common.
            const double dist =
                int(random() % 100) < nanPercent ? NaN : double(int(random() % 21) - 10) / 4.0;
            // Three values for last make some adds differ in last alone, with the distance
            // unchanged.
            const double last = double(random() % 3);
            // About one step in five deletes. Each operation goes to both lists with the same
            // arguments, so they must agree after every step, read or not.
            if (random() % 5 == 0) {
                list.Delete(symbol);
                reference.Delete(symbol);
            } else {
                list.Add(symbol, last, NaN, dist);
                reference.Add({symbol, last, NaN, dist, {}});
            }
            // The second condition makes sure that the final state is compared, whatever the
            // reading rate.
            if (step % readEvery == 0 || step == 19999) {
                // Sizes are compared first, which keeps the index into the reference within range
                // in the loop below.
                QCOMPARE(list.Entries().size(), int(reference.Entries.size()));
                int i = 0;
                for (const TBollingerEntry &entry : list.Entries()) {
                    QCOMPARE(entry.Symbol, reference.Entries[i].Symbol);
                    QCOMPARE(entry.Last, reference.Entries[i].Last);
                    // First both must agree on whether the distance is missing; the numbers are
                    // compared only where there is one.
                    QCOMPARE(std::isnan(entry.DistFromBB),
                             std::isnan(reference.Entries[i].DistFromBB));
                    if (!std::isnan(entry.DistFromBB))
                        QCOMPARE(entry.DistFromBB, reference.Entries[i].DistFromBB);
                    // The index forgets what the list dropped.
                    QVERIFY(list.ExpiresAt(entry.Symbol));
                    ++i;
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_BollingerList)
#include "tst_BollingerList.moc"
