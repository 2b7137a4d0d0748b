/*
 * Checks how table cells are written as CSV and as tab-separated text, above all that a text a
 * spreadsheet could take for a formula gets a leading apostrophe. One test reads the CSV back
 * through ReadCsv and compares the tab-separated form byte for byte; another checks the form and
 * precision of numbers. A third has LibreOffice Calc convert an export to flat XML, which CalcRows
 * turns into cells showing whether any became a formula. That test needs the profile seeded before
 * Calc starts and is skipped where soffice is not found.
 */
#include "CsvReader.h"
#include "shared/CsvWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace {

// U+FFFD in UTF-8, the character expected in place of bytes that do not decode.
const QByteArray Replacement = "\xEF\xBF\xBD";

// Texts a hostile server could make a spreadsheet run, each written as a cell of its own row.
const std::vector<std::string> FormulaBait = {
    "=1+1",
    "+1+1",
    "-1+1",
    "@SUM(1,1)",
    std::string("\0=1+1", 5),
    "\x01=1+1",
    "\t=1+1",
    " =cmd|' /C calc'!A0",
    "  +1+1",
    "\xc2\xa0=1+1",
    "\xe3\x80\x80=1+1",
    "\xe2\x80\x8b=1+1",
    "\xef\xbc\x9d"
    "1+1",
    "\xef\xbc\x8b"
    "1+1",
    "\xef\xbc\x8d"
    "1+1",
    "\xef\xbc\xa0"
    "SUM(1,1)",
    "=HYPERLINK(\"http://x.invalid\",\"y\")",
};

// Text gathers the paragraphs Calc shows in the cell; Formula is set by the mere presence of a
// formula attribute, whatever the result was.
struct TCalcCell
{
    QString Text;
    bool Formula = false;
};

// The first sheet's cells as Calc's flat XML document holds them, row by row.
std::vector<std::vector<TCalcCell>> CalcRows(const QByteArray &document)
{
    std::vector<std::vector<TCalcCell>> rows;
    QXmlStreamReader xml(document);
    int tables = 0;
    // Malformed XML ends the loop as the end of the document does, and the rows read so far are
    // returned; the caller has to check their number.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
        if (!xml.isStartElement())
            continue;
        // Counting table starts and leaving at the second keeps cells of later sheets out of the
        // rows.
        if (xml.qualifiedName() == QLatin1String("table:table") && ++tables > 1)
            break;
        if (xml.qualifiedName() == QLatin1String("table:table-row"))
            rows.emplace_back();
        if (xml.qualifiedName() == QLatin1String("table:table-cell") && !rows.empty()) {
            TCalcCell cell;
            cell.Formula = xml.attributes().hasAttribute(QLatin1String("table:formula"));
            rows.back().push_back(cell);
        }
        // Paragraphs are joined without a separator. Child elements have to be included, because
        // by default readElementText raises an error on markup nested in the paragraph, which
        // would end the reading early.
        if (xml.qualifiedName() == QLatin1String("text:p") && !rows.empty() && !rows.back().empty())
            rows.back().back().Text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return rows;
}

} // namespace

class tst_CsvWriter : public QObject
{
    Q_OBJECT

    // Calc's profile, made on its first start and shared by later ones.
    QTemporaryDir m_calcProfile;

    // A profile that has not seen this version yet makes every start run the office's drawing
    // self-test (tens of 4096-pixel bitmaps filled and read back): 4 s of CPU, against half a
    // second for the import itself. A later "last version" than any installed one skips it; it
    // changes nothing of how a CSV file is read.
    bool SeedCalcProfile()
    {
        if (!m_calcProfile.isValid() || !QDir().mkpath(m_calcProfile.filePath("user")))
            return false;
        QFile settings(m_calcProfile.filePath("user/registrymodifications.xcu"));
        // The profile outlives a single data row, so the second start finds the file here and
        // leaves it as it is.
        if (settings.exists())
            return true;
        // The file is closed when the function returns, so its content is on disk before the
        // office process is started.
        return settings.open(QIODevice::WriteOnly) &&
               settings.write(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                   "<item oor:path=\"/org.openoffice.Setup/Product\"><prop "
                   "oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>99.0</value></prop>"
                   "</item>\n"
                   "</oor:items>\n") > 0;
    }

private slots:
    // Each text sits between a text and a number, so that a wrong quote or separator shows up
    // in its neighbours as well.
    void hostileTextsReadBackSafe_data()
    {
        // csvCell is the cell after ReadCsv has undone the quoting, while tabCell is the raw bytes
        // expected between the tabs.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("csvCell");
        QTest::addColumn<QByteArray>("tabCell");
        const auto row = [](const char *name, const QByteArray &text, const QByteArray &csv,
                            const QByteArray &tab) { QTest::newRow(name) << text << csv << tab; };
        row("plain symbol", "AAPL", "AAPL", "AAPL");
        row("comma", "A,B", "A,B", "A,B");
        // Quotes come back unchanged from the CSV reader, and in the tab-separated form they are
        // neither doubled nor wrapped.
        row("double quotes", "say \"hi\"", "say \"hi\"", "say \"hi\"");
        row("a lone double quote", "\"", "\"", "\"");
        row("LF inside", "a\nb", "a\nb", "a b");
        // Each control character becomes its own space in the tab-separated form, so CR LF gives
        // two spaces where a lone LF gives one.
        row("CR LF inside", "a\r\nb", "a\r\nb", "a  b");
        row("lone CR inside", "a\rb", "a\rb", "a b");
        row("tab inside", "a\tb", "a\tb", "a b");
        row("equals sign formula", "=HYPERLINK(\"http://x.test\",\"y\")",
            "'=HYPERLINK(\"http://x.test\",\"y\")", "'=HYPERLINK(\"http://x.test\",\"y\")");
        row("plus sign formula", "+1+1", "'+1+1", "'+1+1");
        row("minus sign command", "-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0",
            "'-2+3+cmd|' /C calc'!A0");
        row("at sign function", "@SUM(A1:A9)", "'@SUM(A1:A9)", "'@SUM(A1:A9)");
        // The tab does not hide the formula behind it: the apostrophe goes in front of the tab,
        // and only then does the tab-separated form turn the tab into a space, giving "' =1+1".
        row("tab before a formula", "\t=1+1", "'\t=1+1", "' =1+1");
        row("CR before a formula", "\r=1+1", "'\r=1+1", "' =1+1");
        row("formula with a comma and quotes", "=\"a\",1", "'=\"a\",1", "'=\"a\",1");
        // Only the first character that counts decides, so the minus after "A=1" calls for no
        // apostrophe.
        row("formula starter later in the text", "A=1-2", "A=1-2", "A=1-2");
        // The lengths are given because a plain literal would end at the NUL and leave an empty
        // text.
        row("NUL before a formula", QByteArray("\0=1", 3), QByteArray("'\0=1", 4),
            QByteArray("'\0=1", 4));
        row("space before a command", " =cmd|' /C calc'!A0", "' =cmd|' /C calc'!A0",
            "' =cmd|' /C calc'!A0");
        row("escape and line feed before a function", "\x1b\n@SUM(A1)", "'\x1b\n@SUM(A1)",
            "'\x1b @SUM(A1)");
        row("no-break space before a formula", "\xc2\xa0=1", "'\xc2\xa0=1", "'\xc2\xa0=1");
        row("ideographic space before a formula", "\xe3\x80\x80+1", "'\xe3\x80\x80+1",
            "'\xe3\x80\x80+1");
        row("zero-width space before a formula", "\xe2\x80\x8b=1", "'\xe2\x80\x8b=1",
            "'\xe2\x80\x8b=1");
        // The literals are split after the last escape because a hex escape takes in all hex
        // digits that follow: "\x9d1" would be read as one number. The same goes for the "A" in
        // later rows.
        row("full-width equals sign",
            "\xef\xbc\x9d"
            "1+1",
            "'\xef\xbc\x9d"
            "1+1",
            "'\xef\xbc\x9d"
            "1+1");
        row("full-width plus sign",
            "\xef\xbc\x8b"
            "1",
            "'\xef\xbc\x8b"
            "1",
            "'\xef\xbc\x8b"
            "1");
        row("full-width minus sign",
            "\xef\xbc\x8d"
            "1",
            "'\xef\xbc\x8d"
            "1",
            "'\xef\xbc\x8d"
            "1");
        row("full-width at sign",
            "\xef\xbc\xa0"
            "A1",
            "'\xef\xbc\xa0"
            "A1",
            "'\xef\xbc\xa0"
            "A1");
        // Leading space alone is no reason for an apostrophe, and it is not trimmed either.
        row("space before a symbol", " AAPL", " AAPL", " AAPL");
        // Differs from the full-width at sign above only in its last byte, so a check of the first
        // two bytes would wrongly add an apostrophe here.
        row("full-width letter",
            "\xef\xbc\xa1"
            "=1",
            "\xef\xbc\xa1"
            "=1",
            "\xef\xbc\xa1"
            "=1");
        row("spaces only", " \xc2\xa0 ", " \xc2\xa0 ", " \xc2\xa0 ");
        // Given as a text, "-0.50" gets the apostrophe that the same characters written by
        // TTableCell::Number do not.
        row("number-like text is still text", "-0.50", "'-0.50", "'-0.50");
        row("bytes that are not UTF-8",
            "\xff\xfe"
            "A",
            Replacement + Replacement + "A", Replacement + Replacement + "A");
        row("cut UTF-8 sequence at the end", "A\xc3", "A" + Replacement, "A" + Replacement);
        // The replacement character counts as the first visible one, so the equals sign no longer
        // starts the cell and no apostrophe is added.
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
        // The text is also the only cell of the last row, which shows that rows may differ in
        // length and that a text at both the start and the end of a line is read back whole.
        const TTableRows rows = {
            {TTableCell::Text("Symbol"), TTableCell::Text("Note"), TTableCell::Text("Chg")},
            {TTableCell::Text("X"), TTableCell::Text(text.toStdString()),
             TTableCell::Number(-0.5, 2)},
            {TTableCell::Text(text.toStdString())},
        };

        const QByteArray csv = QByteArray::fromStdString(CsvText(rows));
        TRecords records;
        QString error;
        // Percent-encoding makes control characters and broken bytes readable in the failure
        // message.
        QVERIFY2(ReadCsv(csv, records, error), qPrintable(error + ": " + csv.toPercentEncoding()));
        const TRecords expected = {{"Symbol", "Note", "Chg"}, {"X", csvCell, "-0.50"}, {csvCell}};
        QCOMPARE(records, expected);
        // Decoding replaces invalid bytes, so the round trip gives the same bytes only if the
        // whole output is valid UTF-8.
        QVERIFY(QString::fromUtf8(csv).toUtf8() == csv);

        const QByteArray tabbed = QByteArray::fromStdString(TabSeparatedText(rows));
        // Compared as raw bytes, so this also fixes the layout: tabs between cells and one LF
        // after each row, the last included.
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
        // The sign survives rounding to zero, and still no apostrophe is added, since the cell is
        // a number.
        QTest::newRow("negative zero after rounding") << -0.001 << 2 << QByteArray("-0.00") << true;
        QTest::newRow("no thousands separators")
            << 1234567.891 << 2 << QByteArray("1234567.89") << true;
        QTest::newRow("no decimals") << 3.7 << 0 << QByteArray("4") << true;
        // This value has 309 digits before the point, so the writer must neither cut it off nor
        // switch to an exponent.
        QTest::newRow("the widest double")
            << std::numeric_limits<double>::max() << 2
            << QByteArray::number(std::numeric_limits<double>::max(), 'f', 2) << true;
        QTest::newRow("missing number is an empty cell")
            << std::numeric_limits<double>::quiet_NaN() << 2 << QByteArray() << false;
        QTest::newRow("infinity is a text") << inf << 2 << QByteArray("inf") << false;
        // Begins with a minus and is no finite number, so the text rules apply and put the
        // apostrophe in front.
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
            // With two decimals the bound is 0.005: 100.126 is written as 100.13, which is 0.004
            // off. With none it is 0.5, and 3.7 read back as 4 is 0.3 off.
            QVERIFY(read == value || std::fabs(read - value) <= 0.5 / std::pow(10, decimals));
        }
    }

    // LibreOffice Calc imports an export with formula evaluation on; a line written past the
    // writer shows that the import does run formulas.
    void calcRunsNoFormulaFromAnExport_data()
    {
        QTest::addColumn<bool>("trimSpaces");
        QTest::newRow("spaces kept") << false;
        // Trimming could bring a formula behind leading spaces to the front of its cell; the
        // apostrophe has to stand before those spaces to prevent that.
        QTest::newRow("spaces trimmed") << true;
    }

    void calcRunsNoFormulaFromAnExport()
    {
        QFETCH(bool, trimSpaces);
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        TTableRows rows;
        // The number beside each text shows whether the import split the line where the writer
        // meant it to.
        for (const std::string &text : FormulaBait)
            rows.push_back({TTableCell::Text(text), TTableCell::Number(-0.5, 2)});
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile csv(folder.filePath("export.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // The added line must start on a line of its own, so it depends on CsvText ending the last
        // row with a line break.
        csv.write(QByteArray::fromStdString(CsvText(rows)) + "=2+2,1\r\n");
        // Closing writes out what is still buffered; the office process would otherwise see a
        // shorter file.
        csv.close();

        // Comma, double quote, UTF-8, from line 1, standard columns, en-US, quoted fields not
        // forced to text, special numbers detected, ..., spaces trimmed or not, all sheets,
        // formulas evaluated.
        const QString filter =
            QStringLiteral("CSV:44,34,76,1,,1033,false,true,false,false,%1,-1,true")
                .arg(trimSpaces ? "true" : "false");
        QVERIFY(SeedCalcProfile());
        QProcess calc;
        // Error output is merged in so that the one readAll below has all of the office's messages
        // for a failed check.
        calc.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Pointing HOME at the temporary folder keeps files the office puts there out of the
        // user's own home.
        environment.insert("HOME", folder.path());
        calc.setProcessEnvironment(environment);
        calc.start(soffice,
                   {"-env:UserInstallation=" + QUrl::fromLocalFile(m_calcProfile.path()).toString(),
                    "--headless", "--norestore", "--nolockcheck", "--infilter=" + filter,
                    "--convert-to", "fods", "--outdir", folder.path(), csv.fileName()});
        // A bound for a hung office, not a wait: the conversion ends the process.
        QVERIFY2(calc.waitForFinished(300000), qPrintable(calc.errorString()));
        const QByteArray output = calc.readAll();
        QFile converted(folder.filePath("export.fods"));
        // The exit code is not looked at; a conversion that failed shows up here as a missing
        // export.fods, reported with the office's output.
        QVERIFY2(converted.open(QIODevice::ReadOnly), output.constData());

        const std::vector<std::vector<TCalcCell>> cells = CalcRows(converted.readAll());
        // One row for each bait text plus the line added by hand; more rows are accepted.
        QVERIFY2(cells.size() >= FormulaBait.size() + 1, output.constData());
        for (std::size_t row = 0; row < FormulaBait.size(); ++row) {
            const QByteArray bait = QByteArray::fromStdString(FormulaBait[row]).toPercentEncoding();
            QVERIFY2(cells[row].size() >= 2, bait.constData());
            QVERIFY2(!cells[row][0].Formula, qPrintable(bait + " became " + cells[row][0].Text));
            // A text lost in the import would also count as no formula, so the cell has to show
            // something.
            QVERIFY2(!cells[row][0].Text.isEmpty(), bait.constData());
            // The CSV holds "-0.50"; Calc showing "-0.5" means it took the cell as a number and
            // not as text.
            QCOMPARE(cells[row][1].Text, QString("-0.5"));
        }
        // The row after the last bait is the handwritten "=2+2". If it were not a formula, the
        // import would not evaluate any, and the checks in the loop would prove nothing.
        QVERIFY(cells[FormulaBait.size()][0].Formula);
    }

    void emptyTableWritesNothing()
    {
        // A table without rows gives no bytes at all, not even a line break.
        QCOMPARE(CsvText({}), std::string());
        QCOMPARE(TabSeparatedText({}), std::string());
    }
};

QTEST_GUILESS_MAIN(tst_CsvWriter)
#include "tst_CsvWriter.moc"
