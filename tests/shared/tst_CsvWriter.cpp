#include "CsvReader.h"
#include "shared/CsvWriter.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

const QByteArray Replacement = "\xEF\xBF\xBD";

} // namespace

class tst_CsvWriter : public QObject
{
    Q_OBJECT

private slots:
    // Each text sits between a text and a number, so that a wrong quote or separator shows up
    // in its neighbours as well.
    void hostileTextsReadBackSafe_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("csvCell");
        QTest::addColumn<QByteArray>("tabCell");
        const auto row = [](const char *name, const QByteArray &text, const QByteArray &csv,
                            const QByteArray &tab) { QTest::newRow(name) << text << csv << tab; };
        row("plain symbol", "AAPL", "AAPL", "AAPL");
        row("comma", "A,B", "A,B", "A,B");
        row("double quotes", "say \"hi\"", "say \"hi\"", "say \"hi\"");
        row("a lone double quote", "\"", "\"", "\"");
        row("LF inside", "a\nb", "a\nb", "a b");
        row("CR LF inside", "a\r\nb", "a\r\nb", "a  b");
        row("lone CR inside", "a\rb", "a\rb", "a b");
        row("tab inside", "a\tb", "a\tb", "a b");
        row("equals sign formula", "=HYPERLINK(\"http://x.test\",\"y\")",
            "'=HYPERLINK(\"http://x.test\",\"y\")", "'=HYPERLINK(\"http://x.test\",\"y\")");
        row("plus sign formula", "+1+1", "'+1+1", "'+1+1");
        row("minus sign command", "-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0",
            "'-2+3+cmd|' /C calc'!A0");
        row("at sign function", "@SUM(A1:A9)", "'@SUM(A1:A9)", "'@SUM(A1:A9)");
        row("tab before a formula", "\t=1+1", "'\t=1+1", "' =1+1");
        row("CR before a formula", "\r=1+1", "'\r=1+1", "' =1+1");
        row("formula with a comma and quotes", "=\"a\",1", "'=\"a\",1", "'=\"a\",1");
        row("formula starter later in the text", "A=1-2", "A=1-2", "A=1-2");
        row("number-like text is still text", "-0.50", "'-0.50", "'-0.50");
        row("bytes that are not UTF-8",
            "\xff\xfe"
            "A",
            Replacement + Replacement + "A", Replacement + Replacement + "A");
        row("cut UTF-8 sequence at the end", "A\xc3", "A" + Replacement, "A" + Replacement);
        row("not UTF-8 before a formula starter", "\xff=1", Replacement + "=1", Replacement + "=1");
        row("valid UTF-8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9");
        row("zero byte", QByteArray("A\0B", 3), QByteArray("A\0B", 3), QByteArray("A\0B", 3));
        row("empty", "", "", "");
    }
    void hostileTextsReadBackSafe()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, csvCell);
        QFETCH(QByteArray, tabCell);
        const TTableRows rows = {
            {TTableCell::Text("Symbol"), TTableCell::Text("Note"), TTableCell::Text("Chg")},
            {TTableCell::Text("X"), TTableCell::Text(text.toStdString()),
             TTableCell::Number(-0.5, 2)},
            {TTableCell::Text(text.toStdString())},
        };

        const QByteArray csv = QByteArray::fromStdString(CsvText(rows));
        TRecords records;
        QString error;
        QVERIFY2(ReadCsv(csv, records, error), qPrintable(error + ": " + csv.toPercentEncoding()));
        const TRecords expected = {{"Symbol", "Note", "Chg"}, {"X", csvCell, "-0.50"}, {csvCell}};
        QCOMPARE(records, expected);
        QVERIFY(QString::fromUtf8(csv).toUtf8() == csv);

        const QByteArray tabbed = QByteArray::fromStdString(TabSeparatedText(rows));
        QCOMPARE(tabbed, "Symbol\tNote\tChg\nX\t" + tabCell + "\t-0.50\n" + tabCell + "\n");
    }

    // Numbers are written by the writer itself, so a negative one needs no apostrophe and stays
    // a number; only what is not a finite number goes through the text rules.
    void numbersArePlainAndUsable_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("isNumber");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("negative, two decimals") << -0.5 << 2 << QByteArray("-0.50") << true;
        QTest::newRow("rounded as a grid shows it") << 100.126 << 2 << QByteArray("100.13") << true;
        QTest::newRow("negative zero after rounding") << -0.001 << 2 << QByteArray("-0.00") << true;
        QTest::newRow("no thousands separators")
            << 1234567.891 << 2 << QByteArray("1234567.89") << true;
        QTest::newRow("no decimals") << 3.7 << 0 << QByteArray("4") << true;
        QTest::newRow("the widest double")
            << std::numeric_limits<double>::max() << 2
            << QByteArray::number(std::numeric_limits<double>::max(), 'f', 2) << true;
        QTest::newRow("missing number is an empty cell")
            << std::numeric_limits<double>::quiet_NaN() << 2 << QByteArray() << false;
        QTest::newRow("infinity is a text") << inf << 2 << QByteArray("inf") << false;
        QTest::newRow("negative infinity is a text the spreadsheet does not run")
            << -inf << 2 << QByteArray("'-inf") << false;
    }
    void numbersArePlainAndUsable()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QByteArray, written);
        QFETCH(bool, isNumber);
        const TTableCell cell = TTableCell::Number(value, decimals);
        QCOMPARE(cell.IsNumber(), isNumber);
        const QByteArray csv = QByteArray::fromStdString(CsvText({{cell}}));
        TRecords records;
        QString error;
        QVERIFY2(ReadCsv(csv, records, error), qPrintable(error));
        QCOMPARE(records, TRecords{{written}});
        if (isNumber) {
            // A spreadsheet reading the cell gets the value back to within the last decimal.
            bool ok = false;
            const double read = written.toDouble(&ok);
            QVERIFY(ok);
            QVERIFY(read == value || std::fabs(read - value) <= 0.5 / std::pow(10, decimals));
        }
    }

    void emptyTableWritesNothing()
    {
        QCOMPARE(CsvText({}), std::string());
        QCOMPARE(TabSeparatedText({}), std::string());
    }
};

QTEST_GUILESS_MAIN(tst_CsvWriter)
#include "tst_CsvWriter.moc"
