/*
 * Puts a copy-on-write list through the same changes as a std::vector and demands equal contents.
 * Copies taken before a change must go on showing the old items, whatever happens to the original
 * later. Each function ending in _data fills rows for the test of the same name, which Qt Test
 * runs once per row and which reads them with QFETCH by column name.
 */
#include "pravel/alerts/CopyOnWriteList.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

class tst_CopyOnWriteList : public QObject
{
    Q_OBJECT

private slots:
    void copyIsUntouchedByChangesToTheOriginal_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("insert at the front") << "insert-front";
        QTest::newRow("insert in the middle") << "insert-middle";
        QTest::newRow("push back") << "push-back";
        QTest::newRow("erase the first") << "erase-first";
        QTest::newRow("pop back") << "pop-back";
        QTest::newRow("clear") << "clear";
    }

    void copyIsUntouchedByChangesToTheOriginal()
    {
        QFETCH(QString, change);
        std::vector<std::string> items;
        for (int i = 0; i < 100; ++i)
            items.push_back("item" + std::to_string(i));
        TCopyOnWriteList<std::string> original(items);
        const TCopyOnWriteList<std::string> copy = original;
        QVERIFY(copy.SharesStorageWith(original));

        // The last branch takes whatever name is left, so a new row without a branch of its own
        // would quietly test Clear.
        if (change == "insert-front")
            original.Insert(0, "new");
        else if (change == "insert-middle")
            original.Insert(50, "new");
        else if (change == "push-back")
            original.PushBack("new");
        else if (change == "erase-first")
            original.Erase(0);
        else if (change == "pop-back")
            original.PopBack();
        else
            original.Clear();

        QVERIFY(!copy.SharesStorageWith(original));
        QCOMPARE(copy.ToVector(), items);
        QVERIFY(original.ToVector() != items);
    }

    void behavesLikeAVectorAndKeepsEverySnapshot_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("insertPercent");
        QTest::newRow("growing") << 1u << 80;
        QTest::newRow("balanced") << 2u << 50;
        // The first 1500 steps at 90 percent leave about 1200 items; 35 percent then loses about
        // 0.3 items a step, so the list runs empty near step 5500 and stays short.
        QTest::newRow("shrinking after growth") << 3u << 35;
    }

    void behavesLikeAVectorAndKeepsEverySnapshot()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, insertPercent);
        std::mt19937 random(seed);
        std::vector<int> reference;
        TCopyOnWriteList<int> list;
        std::vector<std::pair<TCopyOnWriteList<int>, std::vector<int>>> snapshots;

        for (int step = 0; step < 6000; ++step) {
            // Grow first, so that the insert-light rows still work on many chunks.
            const int percent = step < 1500 ? 90 : insertPercent;
            // An empty list has to insert: there is nothing to erase, and the modulo by size below
            // would divide by zero.
            const bool insert = reference.empty() || int(random() % 100) < percent;
            const int size = int(reference.size());
            if (insert) {
                // The extra place is the end: with 3 items an insert may go to 0 to 3, an erase
                // only to 0 to 2.
                const int where = int(random() % (size + 1));
                reference.insert(reference.begin() + where, step);
                list.Insert(where, step);
            } else {
                const int where = int(random() % size);
                reference.erase(reference.begin() + where);
                list.Erase(where);
            }
            QCOMPARE(list.size(), int(reference.size()));
            // Steps 0, 97 and so on to 5917 give 62 snapshots. They are compared after the last
            // change, so a later write that reaches storage they share is caught.
            if (step % 97 == 0)
                snapshots.emplace_back(list, reference);
        }
        QCOMPARE(list.ToVector(), reference);
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list[i], reference[i]);
        for (const auto &[snapshot, expected] : snapshots)
            QCOMPARE(snapshot.ToVector(), expected);
    }

    // A sorted list of several chunks, changed at the places a search of the same values in a
    // vector finds, against that vector.
    void changesAtSearchedPlacesChangeTheRightItem_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << 0;
        QTest::newRow("one chunk") << 10;
        QTest::newRow("many chunks") << 500;
    }

    void changesAtSearchedPlacesChangeTheRightItem()
    {
        QFETCH(int, count);
        std::vector<int> reference;
        for (int i = 0; i < count; ++i)
            reference.push_back(2 * i);
        TCopyOnWriteList<int> list(reference);
        const TCopyOnWriteList<int> snapshot = list;
        std::mt19937 random(7);
        for (int step = 0; step < 400; ++step) {
            // Values run from -1 to 2 * count + 1. With 10 items, 0 to 18, that is -1 to 21:
            // places before the first item, after the last, on an item and between two.
            const int value = int(random() % unsigned(2 * count + 3)) - 1;
            const auto place = std::partition_point(reference.begin(), reference.end(),
                                                    [value](int item) { return item < value; });
            // Taken before the vector changes, because its erase and insert invalidate the
            // iterator.
            const int index = int(place - reference.begin());
            // A value that is present goes and an absent one comes, so the vector stays sorted
            // without duplicates, which partition_point relies on.
            if (place != reference.end() && *place == value) {
                list.Erase(index);
                reference.erase(place);
            } else {
                list.Insert(index, value);
                reference.insert(place, value);
            }
            QCOMPARE(list.ToVector(), reference);
        }
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list[i], reference[std::size_t(i)]);
        QCOMPARE(snapshot.size(), count);
    }

    void emptyListHasNoItemsToWalk()
    {
        TCopyOnWriteList<int> list;
        QVERIFY(list.empty());
        QVERIFY(list.begin() == list.end());
        list.PushBack(7);
        list.PopBack();
        QVERIFY(list.empty());
        QVERIFY(list.begin() == list.end());
    }

    void indexOutsideTheListFailsAnAssertion()
    {
        TCopyOnWriteList<int> list{1, 2, 3};
        // With three items, 3 is the first index that cannot be read, while an insert may still
        // use it as the end; 4 is the first place an insert must refuse.
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, list[3]);
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, list.Insert(4, 0));
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, list.Erase(-1));
    }
};

QTEST_GUILESS_MAIN(tst_CopyOnWriteList)
#include "tst_CopyOnWriteList.moc"
