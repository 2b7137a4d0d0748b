/*
 * Checks the tables built from alert entries through the CSV text they produce. Entries go through
 * QuickStrikeRow or one of the table functions, CsvText joins the resulting cells, and the bytes
 * are compared whole, so number format, blank cells, quoting and CR LF endings are tested
 * together.
 */
#include "pravel/alerts/AlertTable.h"

#include <QTest>

#include <limits>

namespace {

// Stands for a number the alert did not carry; it must come out as an empty cell, not as "nan".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

QByteArray Csv(const TTableRows &rows)
{
    return QByteArray::fromStdString(CsvText(rows));
}

} // namespace

class tst_AlertTable : public QObject
{
    Q_OBJECT

private slots:
    void quickStrikeRowHoldsWhatTheGridShows_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("prevClose");
        QTest::addColumn<double>("divergence");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("record");
        // 61.50 - 62.00 = -0.50, and -0.50 / 62.00 is -0.806 percent when multiplied by 100, shown
        // as -0.81. The divergence -0.125 is an exact tie and is expected as -0.12.
        QTest::newRow("all fields")
            << QByteArray("PYPL") << 61.5 << 62.0 << -0.125 << QByteArray("09:31:02")
            << QByteArray("PYPL,61.50,-0.50,-0.81,-0.12,09:31:02\r\n");
        QTest::newRow("no previous close: no changes")
            << QByteArray("MCD") << 250.0 << NaN << 1.0 << QByteArray("10:00:00")
            << QByteArray("MCD,250.00,,,1.00,10:00:00\r\n");
        // The change 1 - 0 is valid, but a percentage would divide by zero, so that cell stays
        // blank.
        QTest::newRow("previous close 0: change without percent")
            << QByteArray("NEW") << 1.0 << 0.0 << NaN << QByteArray("")
            << QByteArray("NEW,1.00,1.00,,,\r\n");
        // A spreadsheet may take a cell starting with "=" or "@" as a formula, so an apostrophe
        // goes in front. The time also holds a comma and quotes, so it is quoted as a whole,
        // apostrophe included, with its inner quotes doubled.
        QTest::newRow("hostile symbol and time from the network")
            << QByteArray("=cmd|'/C calc'!A0") << NaN << NaN << NaN << QByteArray("@now,\"x\"")
            << QByteArray("'=cmd|'/C calc'!A0,,,,,\"'@now,\"\"x\"\"\"\r\n");
    }
    void quickStrikeRowHoldsWhatTheGridShows()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(double, last);
        QFETCH(double, prevClose);
        QFETCH(double, divergence);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, record);
        // The members are filled by position, and three neighbouring doubles would still compile
        // if swapped, so this order must follow the struct.
        const TQuickStrikeEntry entry{symbol.toStdString(), last, prevClose, divergence,
                                      time.toStdString()};
        QCOMPARE(Csv({QuickStrikeRow(entry)}), record);
    }

    void tablesHaveTitlesThenEntriesInListOrder()
    {
        // OLD did not move: a change of zero is printed as 0.00, unlike an unknown one, which is
        // blank.
        const TQuickStrikeEntries quick = {{"NEW", 2, 1, NaN, "t2"}, {"OLD", 1, 1, NaN, "t1"}};
        QCOMPARE(Csv(QuickStrikeTable(quick)), QByteArray("Symbol,Last,Chg,%Chg,Divrg,Time\r\n"
                                                          "NEW,2.00,1.00,100.00,,t2\r\n"
                                                          "OLD,1.00,0.00,0.00,,t1\r\n"));
        QCOMPARE(Csv(SymbolOnlyTable(quick)), QByteArray("Symbol\r\nNEW\r\nOLD\r\n"));
        // An empty list still gives the title line.
        QCOMPARE(Csv(SymbolOnlyTable({})), QByteArray("Symbol\r\n"));

        // NEAR has no last price, so its change is blank too, while its band value is still shown.
        const TBollingerEntries bollinger = {{"FAR", 10, 12, -3.456, {}},
                                             {"NEAR", NaN, 1, 0.5, {}}};
        QCOMPARE(Csv(BollingerTable(bollinger)), QByteArray("Symbol,Last,Chg,BBand\r\n"
                                                            "FAR,10.00,-2.00,-3.46\r\n"
                                                            "NEAR,,,0.50\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_AlertTable)
#include "tst_AlertTable.moc"
