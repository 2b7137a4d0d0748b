/*
 * Exercises a string-to-string hash table, its key hash and its iterators as a QtTest suite. Slots
 * ending in _data supply rows to the slot of the matching name, and every table or iterator is
 * local to one test run, so nothing carries over between tests. Raised turns an exception into
 * comparable text, BucketOfKey computes a key's bucket without asking the table, and Walk copies
 * out a whole traversal as a reference order. The iterator tests rest on one distinction: IsValid
 * turns false once the table changes structurally behind the iterator, while EntryIsValid tells
 * whether the iterator stands on an entry.
 */
#include "shared/Exception.h"
#include "shared/StringStringHashtables.h"

#include <QTest>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

using TChange = std::function<void(THashTable &)>;

// Lets the test data columns carry these two types, so that addColumn and QFETCH can store and
// fetch them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TChange)

using namespace std::string_literals;

namespace {

// "ClassName: Message" of what the call raised, or the empty string.
std::string Raised(const std::function<void()> &call)
{
    // Only Exception and its descendants become text; anything else thrown passes on to the
    // caller. A call that raises nothing yields the empty string, so comparing with an expected
    // message also fails when the exception is missing.
    try {
        call();
    } catch (const Exception &e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return {};
}

// Mirrors the table's key placement so that tests can predict chains and walking order. The bucket
// count must be above zero because it is the divisor.
int BucketOfKey(const std::string &key, int bucketCount)
{
    // Widened before the sign is dropped, because negating INT_MIN does not fit an int. As long
    // long it becomes 2147483648, which gives bucket 2 of 3.
    const long long hash = HashKey(key);
    return int((hash < 0 ? -hash : hash) % bucketCount);
}

// Every entry met by a full walk, in walking order.
std::vector<std::pair<std::string, std::string>> Walk(THashTable &table)
{
    // The pairs own copies of the strings, so the result can still be compared after the table has
    // changed.
    std::vector<std::pair<std::string, std::string>> seen;
    // A new iterator already stands on the first entry, so the loop reads before it calls Next.
    auto it = table.GetIterator();
    while (it->EntryIsValid()) {
        seen.emplace_back(it->GetKey(), it->GetValue());
        it->Next();
    }
    return seen;
}

} // namespace

class tst_StringStringHashtables : public QObject
{
    Q_OBJECT

private slots:
    // The expected numbers follow from reading four bytes as a little-endian word and folding
    // trailing bytes in as hash * 33 + byte. "ab" gives 97 * 33 + 98 = 3299. With three bytes the
    // string's terminating zero completes the word, so "abc" gives 0x00636261 = 6513249.
    void hashKeyValues_data()
    {
        QTest::addColumn<std::string>("key");
        QTest::addColumn<int>("hash");
        QTest::newRow("empty key") << ""s << 0;
        QTest::newRow("one byte, no whole word") << "a"s << 97;
        QTest::newRow("two bytes, no whole word") << "ab"s << 3299;
        QTest::newRow("three bytes: one word ending in the terminating zero") << "abc"s << 6513249;
        QTest::newRow("four bytes: one word") << "abcd"s << 1684234849;
        // The word 1684234849 * 33 + 101 is 55579750118, which wraps in 32 bits to -254824730.
        QTest::newRow("five bytes: word and trailing byte, wraps negative")
            << "abcde"s << -254824730;
        // 255 * 33 + 255 = 8670; bytes taken as signed would give -34.
        QTest::newRow("trailing bytes taken unsigned") << "\xff\xff"s << 8670;
        QTest::newRow("single zero byte") << "\0"s << 0;
        QTest::newRow("zero byte inside the key") << "a\0b"s << 6422625;
        // The s suffix keeps the zero byte, so this key has three bytes and is read as a word,
        // 0x6261 = 25185, whereas the two-byte "ab" gives 3299.
        QTest::newRow("zero byte at the end differs from the shorter key") << "ab\0"s << 25185;
        QTest::newRow("most negative hash") << "\0\0\0\x80"s << INT_MIN;
        QTest::newRow("six bytes: word and two trailing bytes") << "symbol"s << -1280200466;
        QTest::newRow("case matters") << "Symbol"s << -1280235314;
    }
    void hashKeyValues()
    {
        QFETCH(std::string, key);
        QFETCH(int, hash);
        QCOMPARE(HashKey(key), hash);
    }

    // With no buckets there is nothing to take a hash modulo of, so lookups and removal have to
    // answer before computing a bucket.
    void zeroBucketTableAnswersEmptyAndGrowsOnFirstAdd()
    {
        THashTable table(0);
        QCOMPARE(table.Get("w_id"), ""s);
        QVERIFY(!table.ContainsKey("w_id"));
        QVERIFY(!table.ContainsKey(""));
        QVERIFY(!table.ContainsValue(""));
        QCOMPARE(table.Remove("w_id"), ""s);
        // None of the calls above may allocate buckets; only the first Add does.
        QCOMPARE(table.BucketCount(), 0);
        QCOMPARE(table.Count(), 0);
        QVERIFY(table.Add("w_id", "1"));
        QCOMPARE(table.BucketCount(), 3);
        QCOMPARE(table.Get("w_id"), "1"s);
    }

    void negativeBucketCountsAreAssertionFailures()
    {
        QCOMPARE(Raised([] { THashTable table(-1); }), "EAssertionFailed: Assertion failure"s);
        THashTable table(0);
        table.Rehash(0); // allowed while empty
        table.Put("k", "v");
        // Zero buckets are refused once an entry exists, since it would have no chain to live in.
        QCOMPARE(Raised([&] { table.Rehash(0); }), "EAssertionFailed: Assertion failure"s);
        QCOMPARE(Raised([&] { table.Rehash(-3); }), "EAssertionFailed: Assertion failure"s);
        // The refused calls must leave the stored entry untouched.
        QCOMPARE(table.Get("k"), "v"s);
    }

    // The expected steps fit growth once the entries exceed three quarters of the buckets, to
    // buckets * 3 / 2 + 3 in whole numbers. With 7 buckets the limit is 5.25, so the sixth entry
    // triggers growth to 10 + 3 = 13.
    void bucketCountGrowsAtTheFixedSteps()
    {
        THashTable table(0);
        std::vector<std::pair<int, int>> steps; // entry number, new bucket count
        for (int n = 1; n <= 100; ++n) {
            const int before = table.BucketCount();
            QVERIFY(table.Add("key" + std::to_string(n), std::to_string(n)));
            if (table.BucketCount() != before)
                steps.emplace_back(n, table.BucketCount());
        }
        const std::vector<std::pair<int, int>> expected{{1, 3},   {3, 7},   {6, 13},  {10, 22},
                                                        {17, 36}, {28, 57}, {43, 88}, {67, 135}};
        QCOMPARE(steps, expected);
        // The last step leaves 135 buckets with a limit of 101.25, so entries 68 to 100 cause no
        // further growth.
        QCOMPARE(table.Count(), 100);
        for (int n = 1; n <= 100; ++n)
            QCOMPARE(table.Get("key" + std::to_string(n)), std::to_string(n));
    }

    void existingKeyReplacesTheValueWithoutStructuralChange_data()
    {
        QTest::addColumn<bool>("usePut");
        QTest::newRow("Add") << false;
        QTest::newRow("Put") << true;
    }
    void existingKeyReplacesTheValueWithoutStructuralChange()
    {
        QFETCH(bool, usePut);
        THashTable table(0);
        table.Put("symbol", "MSFT");
        table.Put("last", "1.5");
        // Opened before the replacement, so that it would turn invalid if replacing a value
        // counted as a structural change.
        auto it = table.GetIterator();
        if (usePut)
            table.Put("symbol", "AAPL");
        else
            QVERIFY(!table.Add("symbol", "AAPL"));
        // Add returns false for a present key but still stores the new value, just as Put does.
        QCOMPARE(table.Count(), 2);
        QCOMPARE(table.Get("symbol"), "AAPL"s);
        QVERIFY(it->IsValid());
        QVERIFY(it->EntryIsValid());
    }

    void keysAndValuesAreExactByteStrings()
    {
        THashTable table(0);
        // Literals with embedded zeros need the s suffix; without it the string would end at the
        // first zero, and "a\0b" would collapse into the key "a".
        const std::vector<std::pair<std::string, std::string>> pairs{
            {"symbol", "lower"},  {"Symbol", "upper"},     {"", "empty key"},
            {"a\0b"s, "zero in"}, {"a\0c"s, "\0\0value"s}, {"a", ""},
            {"\0"s, "zero key"},  {"\xff", "\x80\x00"s}};
        for (const auto &[key, value] : pairs)
            QVERIFY(table.Add(key, value));
        QCOMPARE(table.Count(), int(pairs.size()));
        for (const auto &[key, value] : pairs) {
            QCOMPARE(table.Get(key), value);
            QVERIFY(table.ContainsKey(key));
        }
        QVERIFY(!table.ContainsKey("SYMBOL"));
        // Both "a" and "a\0b" are stored, so a comparison that ignored length or stopped at a zero
        // byte would wrongly find this two-byte key.
        QVERIFY(!table.ContainsKey("a\0"s));
        QVERIFY(table.ContainsValue("\0\0value"s));
        QVERIFY(!table.ContainsValue("\0value"s));
        QVERIFY(table.ContainsValue(""));
        // An absent key and an empty value read alike through Get.
        QCOMPARE(table.Get("absent"), table.Get("a"));
    }

    void removeTakesOutExactlyTheKeyFromAnywhereInItsChain()
    {
        // 41 entries in 100 buckets: no growth, so several chains hold more than one entry.
        THashTable table(100);
        // Reference copy that receives the same insertions and removals, against which the table
        // is compared at the end.
        std::map<std::string, std::string> model;
        for (int n = 0; n <= 40; ++n) {
            const std::string key = "k" + std::to_string(n);
            table.Put(key, "v" + std::to_string(n));
            model[key] = "v" + std::to_string(n);
        }
        QCOMPARE(table.BucketCount(), 100);
        std::map<int, int> chainLengths;
        for (const auto &entry : model)
            ++chainLengths[BucketOfKey(entry.first, 100)];
        // Guards the test's own premise: without a chain of three, removal from the middle would
        // go untested. Bucket 79, for example, holds k0, k10, k24 and k38, as k0 hashes to 107 *
        // 33 + 48 = 3579 and k10 to 3158379.
        QVERIFY(std::any_of(chainLengths.begin(), chainLengths.end(),
                            [](const auto &c) { return c.second >= 3; }));

        // Every third key covers different chain positions. With the newest entry first, k39 heads
        // bucket 15, k24 lies inside bucket 79 and k0 ends it, while their neighbours must
        // survive.
        for (int n = 0; n <= 40; n += 3) {
            const std::string key = "k" + std::to_string(n);
            QCOMPARE(table.Remove(key), model[key]);
            model.erase(key);
            // A second removal finds nothing and answers with the empty string.
            QCOMPARE(table.Remove(key), ""s);
        }
        QCOMPARE(table.Count(), int(model.size()));
        for (int n = 0; n <= 40; ++n) {
            const std::string key = "k" + std::to_string(n);
            QCOMPARE(table.ContainsKey(key), model.count(key) == 1);
            QCOMPARE(table.Get(key), model.count(key) ? model[key] : ""s);
        }
        QCOMPARE(table.BucketCount(), 100); // never shrinks
    }

    // The magnitude 2147483648 falls in bucket 2 of 3, 2 of 7 and 648 of 1000. A hash left
    // negative would give a negative remainder and index ahead of the first bucket.
    void mostNegativeHashStaysInsideTheBuckets_data()
    {
        QTest::addColumn<int>("bucketCount");
        QTest::newRow("3 buckets") << 3;
        QTest::newRow("7 buckets") << 7;
        QTest::newRow("beyond the inline buckets") << 1000;
    }
    void mostNegativeHashStaysInsideTheBuckets()
    {
        QFETCH(int, bucketCount);
        const std::string key = "\0\0\0\x80"s;
        THashTable table(bucketCount);
        table.Put(key, "min");
        table.Put("other", "x");
        QCOMPARE(table.Get(key), "min"s);
        // A walk visits only real buckets, so meeting both entries shows that the key was stored
        // inside the range.
        QCOMPARE(Walk(table).size(), std::size_t(2));
        QCOMPARE(table.Remove(key), "min"s);
        QVERIFY(!table.ContainsKey(key));
    }

    void iterationRunsOverBucketsThenNewestFirstWithinAChain()
    {
        THashTable table(100);
        std::vector<std::string> inserted;
        for (int n = 0; n <= 40; ++n) {
            inserted.push_back("k" + std::to_string(n));
            table.Put(inserted.back(), "v" + std::to_string(n));
        }
        // Reversed insertion order puts the newest first, and the stable sort by bucket keeps that
        // order among keys sharing a bucket. Bucket 79 therefore reads k38, k24, k10, k0.
        std::vector<std::string> expected(inserted.rbegin(), inserted.rend());
        std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
            return BucketOfKey(a, 100) < BucketOfKey(b, 100);
        });
        std::vector<std::string> walked;
        for (const auto &entry : Walk(table)) {
            walked.push_back(entry.first);
            QCOMPARE(entry.second, "v" + entry.first.substr(1));
        }
        QCOMPARE(walked, expected);
    }

    void clearEmptiesTheTableAndKeepsItsBuckets()
    {
        THashTable table(0);
        for (int n = 0; n < 30; ++n) // past the entries kept inside the table object
            table.Put("k" + std::to_string(n), std::string(n, 'x'));
        // Thirty entries have taken the table to 57 buckets, and Clear must keep that number.
        const int buckets = table.BucketCount();
        auto it = table.GetIterator();
        table.Clear();
        QCOMPARE(table.Count(), 0);
        QCOMPARE(table.BucketCount(), buckets);
        QVERIFY(Walk(table).empty());
        QVERIFY(!it->IsValid());
        QCOMPARE(table.Get("k3"), ""s);
        // Add returns true only for a new key, so this also shows that no old entry survived
        // Clear.
        for (int n = 0; n < 30; ++n)
            QVERIFY(table.Add("k" + std::to_string(n), "again"));
        QCOMPARE(table.Count(), 30);
        QCOMPARE(table.Get("k29"), "again"s);
    }

    void iteratorOnAnEmptyTable_data()
    {
        QTest::addColumn<int>("bucketCount");
        QTest::newRow("no buckets") << 0;
        QTest::newRow("empty buckets") << 5;
    }
    // Finding no entry is not an error: the iterator stays valid while EntryIsValid is false,
    // whether there are no buckets at all or only empty ones to skip.
    void iteratorOnAnEmptyTable()
    {
        QFETCH(int, bucketCount);
        THashTable table(bucketCount);
        auto it = table.GetIterator();
        QVERIFY(!it->EntryIsValid());
        QVERIFY(!it->HasNext());
        QCOMPARE(it->GetKey(), ""s);
        QCOMPARE(it->GetValue(), ""s);
        // Without a current entry, Next and RemoveCurrent do nothing and the getters answer empty,
        // but SetValue raises, since the value would otherwise be lost silently.
        it->Next();
        it->RemoveCurrent();
        QVERIFY(it->IsValid());
        QVERIFY(!it->EntryIsValid());
        QCOMPARE(Raised([&] { it->SetValue("x"); }), "Exception: The entry is not valid"s);
    }

    void iteratorOnASingleEntry()
    {
        THashTable table(0);
        table.Put("w_id", "3");
        auto it = table.GetIterator();
        QVERIFY(it->EntryIsValid());
        QVERIFY(!it->HasNext());
        QCOMPARE(it->GetKey(), "w_id"s);
        QCOMPARE(it->GetValue(), "3"s);
        it->Next();
        QVERIFY(!it->EntryIsValid());
        QCOMPARE(it->GetKey(), ""s);
        // Calling Next past the end leaves the iterator at the end instead of raising or wrapping
        // round.
        it->Next();
        QVERIFY(!it->EntryIsValid());
        QVERIFY(it->IsValid());
    }

    void hasNextTellsWhetherNextLandsOnAnEntry()
    {
        THashTable table(0);
        for (int n = 0; n < 12; ++n)
            table.Put("k" + std::to_string(n), "v");
        auto it = table.GetIterator();
        int entries = 0;
        while (it->EntryIsValid()) {
            ++entries;
            // Asked before moving, because the answer concerns the entry after the current one. It
            // has to hold within a chain, across empty buckets and on the last entry, where it is
            // false.
            const bool hasNext = it->HasNext();
            it->Next();
            QCOMPARE(it->EntryIsValid(), hasNext);
        }
        QCOMPARE(entries, 12);
    }

    void setValueChangesTheCurrentEntryAndKeepsIteratorsValid()
    {
        THashTable table(0);
        for (int n = 0; n < 5; ++n)
            table.Put("k" + std::to_string(n), "old");
        auto other = table.GetIterator();
        auto it = table.GetIterator();
        while (it->EntryIsValid()) {
            // Writing through the iterator is not a structural change, so the walk can go on and
            // the second open iterator stays valid.
            it->SetValue("new " + it->GetKey());
            it->Next();
        }
        QVERIFY(other->IsValid());
        for (int n = 0; n < 5; ++n)
            QCOMPARE(table.Get("k" + std::to_string(n)), "new k" + std::to_string(n));
        QCOMPARE(Raised([&] { it->SetValue("past the end"); }),
                 "Exception: The entry is not valid"s);
    }

    // After RemoveCurrent the iterator stands in a gap: there is no current entry, yet HasNext is
    // true, and Next moves onto the entry that followed the removed one.
    void removeCurrentStandsBeforeTheFollowingEntry()
    {
        THashTable table(0);
        for (int n = 0; n < 6; ++n)
            table.Put("k" + std::to_string(n), "v" + std::to_string(n));
        // Recorded before the removal, as the order in which the remaining entries must still
        // appear.
        const auto order = Walk(table);
        auto other = table.GetIterator();
        auto it = table.GetIterator();
        it->Next(); // on the second entry
        it->RemoveCurrent();
        QVERIFY(it->IsValid());
        QCOMPARE(table.Count(), 5);
        QVERIFY(!table.ContainsKey(order[1].first));
        QVERIFY(!it->EntryIsValid());
        QCOMPARE(it->GetKey(), ""s);
        QCOMPARE(it->GetValue(), ""s);
        QVERIFY(it->HasNext());
        QCOMPARE(Raised([&] { it->SetValue("x"); }), "Exception: The entry is not valid"s);
        it->RemoveCurrent(); // nothing to remove twice
        QCOMPARE(table.Count(), 5);
        it->Next();
        QVERIFY(it->EntryIsValid());
        QCOMPARE(it->GetKey(), order[2].first);
        // The rest of the walk continues in the original order.
        std::vector<std::pair<std::string, std::string>> rest;
        while (it->EntryIsValid()) {
            rest.emplace_back(it->GetKey(), it->GetValue());
            it->Next();
        }
        QCOMPARE(rest, decltype(rest)(order.begin() + 2, order.end()));

        // Only the iterator that did the removing stays usable; others open on the same table are
        // invalidated.
        QVERIFY(!other->IsValid());
        QCOMPARE(Raised([&] { other->GetKey(); }), "Exception: Iterator no longer valid"s);
    }

    void removeCurrentOverAWholeWalk_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("every"); // remove every n-th entry met
        QTest::newRow("remove all of a small table") << 5 << 1;
        QTest::newRow("remove all, past the inline entries") << 40 << 1;
        QTest::newRow("remove every other") << 40 << 2;
        QTest::newRow("remove every third") << 25 << 3;
    }
    void removeCurrentOverAWholeWalk()
    {
        QFETCH(int, entries);
        QFETCH(int, every);
        THashTable table(0);
        for (int n = 0; n < entries; ++n)
            table.Put("k" + std::to_string(n), std::to_string(n));
        const auto order = Walk(table);
        std::vector<std::pair<std::string, std::string>> kept;
        auto it = table.GetIterator();
        int met = 0;
        // Next has to follow RemoveCurrent before this condition is tested again, because
        // EntryIsValid is false in the gap and the loop would end early.
        while (it->EntryIsValid()) {
            QCOMPARE(it->GetKey(), order[met].first);
            // Counts the entry first, then removes it if its number is a multiple of every. With
            // 25 entries and every third removed, 8 go and 17 stay.
            if (++met % every == 0) {
                it->RemoveCurrent();
                // Removing the last entry leaves nothing ahead, so HasNext must be false exactly
                // when met has reached entries.
                QCOMPARE(it->HasNext(), met < entries);
            } else
                kept.emplace_back(it->GetKey(), it->GetValue());
            it->Next();
        }
        QCOMPARE(met, entries);
        QVERIFY(it->IsValid());
        QCOMPARE(table.Count(), int(kept.size()));
        QCOMPARE(Walk(table), kept);
    }

    void structuralChangesInvalidateOpenIterators_data()
    {
        // Each row carries the operation itself as a callable, which the test applies to a fresh
        // table while an iterator is open.
        QTest::addColumn<TChange>("change");
        QTest::newRow("Add of a new key without growth")
            << TChange([](THashTable &t) { t.Add("new", "1"); });
        QTest::newRow("Put of a new key") << TChange([](THashTable &t) { t.Put("new", "1"); });
        QTest::newRow("Remove of a present key") << TChange([](THashTable &t) { t.Remove("a"); });
        QTest::newRow("Clear") << TChange([](THashTable &t) { t.Clear(); });
        // Even with an unchanged bucket count, rehashing must count as a structural change.
        QTest::newRow("Rehash to the same count")
            << TChange([](THashTable &t) { t.Rehash(t.BucketCount()); });
        QTest::newRow("Grow") << TChange([](THashTable &t) { t.Grow(); });
    }
    void structuralChangesInvalidateOpenIterators()
    {
        QFETCH(TChange, change);
        // Three entries are far below the growth limit of 20 buckets, so adding a key invalidates
        // the iterator by itself and not through a rehash.
        THashTable table(20);
        table.Put("a", "1");
        table.Put("b", "2");
        auto it = table.GetIterator();
        change(table);
        QVERIFY(!it->IsValid());
        const std::string invalid = "Exception: Iterator no longer valid";
        QCOMPARE(Raised([&] { it->Next(); }), invalid);
        QCOMPARE(Raised([&] { it->RemoveCurrent(); }), invalid);
        QCOMPARE(Raised([&] { it->HasNext(); }), invalid);
        QCOMPARE(Raised([&] { it->GetKey(); }), invalid);
        QCOMPARE(Raised([&] { it->GetValue(); }), invalid);
        // On an invalid iterator even this query raises, so IsValid is the one call here that
        // still answers.
        QCOMPARE(Raised([&] { it->EntryIsValid(); }), invalid);
        QCOMPARE(Raised([&] { it->SetValue("x"); }), invalid);
        // Once invalid, always invalid, whatever happens to the table afterwards.
        table.Clear();
        QVERIFY(!it->IsValid());
    }

    // Counterpart to the structural changes: failed removals, replaced values and plain lookups
    // must leave open iterators usable.
    void valueChangesAndMissesKeepIteratorsValid()
    {
        THashTable table(0);
        table.Put("a", "1");
        auto it = table.GetIterator();
        QCOMPARE(table.Remove("absent"), ""s);
        table.Put("a", "2");
        QCOMPARE(table.Get("a"), "2"s);
        QVERIFY(table.ContainsValue("2"));
        QVERIFY(it->IsValid());
        // The iterator was opened while the value was "1", so it must read the entry's present
        // value and not one remembered from then.
        QCOMPARE(it->GetValue(), "2"s);
    }
};

// Supplies a main function that runs the slots without a GUI application. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_StringStringHashtables)
#include "tst_StringStringHashtables.moc"
