#include "pravel/alerts/SymbolTable.h"

#include <QTest>

#include <map>
#include <random>
#include <string>

namespace {

// The table's whole content, in key order, for comparing with a model.
std::map<std::string, int> Content(const TSymbolTable<int> &table)
{
    std::map<std::string, int> content;
    table.ForEach([&](std::string_view key, int value) { content[std::string(key)] = value; });
    return content;
}

} // namespace

class tst_SymbolTable : public QObject
{
    Q_OBJECT

private slots:
    void emptyTableFindsAndErasesNothing()
    {
        TSymbolTable<int> table;
        QVERIFY(!table.Find("IBM"));
        QVERIFY(!table.Erase("IBM"));
        QCOMPARE(table.Size(), std::size_t(0));
    }

    void putReplacesAndEraseRemovesOneKey()
    {
        TSymbolTable<int> table;
        table.Put("IBM", 1);
        table.Put("", 2); // an empty key is a key like any other
        table.Put("IBM", 3);
        QCOMPARE(table.Size(), std::size_t(2));
        QCOMPARE(*table.Find("IBM"), 3);
        QCOMPARE(*table.Find(""), 2);
        QVERIFY(table.Erase("IBM"));
        QVERIFY(!table.Find("IBM"));
        QCOMPARE(*table.Find(""), 2);
        QVERIFY(!table.Erase("IBM"));
    }

    // Each row: how many distinct keys a long run of random puts and erases draws from. Few keys
    // keep the table small and its runs of neighbouring slots long, which is where erasing has to
    // move the right slots back; many keys make it grow through several sizes.
    void randomChangesMatchAModel_data()
    {
        QTest::addColumn<int>("keyCount");
        QTest::newRow("a dozen keys") << 12;
        QTest::newRow("a Bollinger list's thousand") << 1000;
        QTest::newRow("more than ever fit at once") << 5000;
    }
    void randomChangesMatchAModel()
    {
        QFETCH(int, keyCount);
        std::mt19937 random(42);
        TSymbolTable<int> table;
        std::map<std::string, int> model;
        for (int step = 0; step < 40000; ++step) {
            const std::string key = "S" + std::to_string(random() % unsigned(keyCount));
            if (random() % 3 == 0) {
                QCOMPARE(table.Erase(key), model.erase(key) == 1);
            } else {
                table.Put(key, step);
                model[key] = step;
            }
            const auto found = model.find(key);
            const int *value = table.Find(key);
            QCOMPARE(value != nullptr, found != model.end());
            if (value)
                QCOMPARE(*value, found->second);
        }
        QCOMPARE(table.Size(), model.size());
        QVERIFY(Content(table) == model);
        for (const auto &[key, value] : model)
            QCOMPARE(*table.Find(key), value);
    }
};

QTEST_APPLESS_MAIN(tst_SymbolTable)
#include "tst_SymbolTable.moc"
