/*
 * Checks where a symbol connector sends a symbol when linked: to the clipboard, to an external
 * program, or nowhere. It also checks how the program's arguments are built and how the choices
 * survive in the settings. Most tests set up a connector, call Link and then compare LinkResult
 * with the clipboard text or the status label. The tests share one temporary settings folder and
 * the system clipboard, so both are reset before each test and each data row. The settings path
 * has to be redirected before the first settings object is made.
 */
#include "ui/PlainTextLabel.h"
#include "ui/SymbolConnector.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The temporary folder is a member, so it outlives all the tests and is removed together with the
// test object.
class tst_SymbolConnector : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsFolder;

    static QSettings Stored()
    {
        // QSettings cannot be copied; returning it as a temporary works because C++17 builds it
        // directly in the caller.
        return QSettings(QSettings::IniFormat, QSettings::UserScope, "Zantiq", "Pravel Alerts");
    }

private slots:
    void initTestCase()
    {
        // setPath does not affect QSettings objects that already exist, so it belongs here, ahead
        // of init. Without it, the clear in init would wipe the settings of the user who runs the
        // tests.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsFolder.path());
    }

    void init()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Zantiq", "Pravel Alerts");
        // Choices saved by one test would otherwise be loaded by the next connector, and
        // startsWithNothingChosen would depend on the order of the tests.
        settings.clear();
        // A known text makes an untouched clipboard recognisable: a test that expects no copy
        // compares with "before".
        QApplication::clipboard()->setText("before");
    }

    void linkResultTellsWhereTheSymbolWent_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("clipboardText");
        QTest::newRow("clipboard chosen") << true << true << 1 << "AAPL";
        QTest::newRow("nothing chosen") << true << false << 0 << "before";
        // The clipboard is chosen here as in the first row, so the differing result, 0 instead of
        // 1, comes from the inactive state alone.
        QTest::newRow("inactive connector") << false << true << 0 << "before";
    }

    void linkResultTellsWhereTheSymbolWent()
    {
        QFETCH(bool, active);
        QFETCH(bool, clipboard);
        QFETCH(int, result);
        QFETCH(QString, clipboardText);
        TSymbolConnector connector(nullptr);
        connector.SetActive(active);
        connector.SetCopiesToClipboard(clipboard);
        connector.SetSymbol("AAPL");
        connector.Link();
        QCOMPARE(connector.LinkResult(), result);
        QCOMPARE(QApplication::clipboard()->text(), clipboardText);
    }

    void argumentsTakeTheSymbolLastOrWhereThePlaceholderStands_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no arguments") << ""
                                      << "AAPL" << QStringList{"AAPL"};
        QTest::newRow("no placeholder: the symbol goes last")
            << "--window 2"
            << "AAPL" << QStringList{"--window", "2", "AAPL"};
        // A symbol appended as its own argument is not encoded: the space in "BRK B" stays and
        // does not split it in two. Inside a placeholder the same symbol becomes "BRK%20B".
        QTest::newRow("no placeholder: the symbol as it is")
            << "--window 2"
            << "BRK B" << QStringList{"--window", "2", "BRK B"};
        QTest::newRow("placeholder in a chart URL")
            << "--new-window https://charts.invalid/?s={symbol}&i=1d"
            << "BRK B" << QStringList{"--new-window", "https://charts.invalid/?s=BRK%20B&i=1d"};
        // Encoding keeps the symbol from adding a parameter, fragment or path step to the URL: &
        // becomes %26, = %3D, # %23, / %2F, ? %3F and % %25, while the dots stay.
        QTest::newRow("URL characters of the symbol are encoded")
            << "https://charts.invalid/{symbol}"
            << "A&b=1#x/../?%" << QStringList{"https://charts.invalid/A%26b%3D1%23x%2F..%2F%3F%25"};
        QTest::newRow("unreserved characters stay") << "u={symbol}"
                                                    << "BRK.B-x_y~" << QStringList{"u=BRK.B-x_y~"};
        // The two bytes are the UTF-8 form of one character, and each is encoded separately,
        // giving %C3%A9.
        QTest::newRow("text that is not ASCII as UTF-8")
            << "u={symbol}" << QString::fromUtf8("\xc3\xa9") << QStringList{"u=%C3%A9"};
        // Both places are filled, and since a placeholder was found the symbol is not appended as
        // well.
        QTest::newRow("placeholder twice") << "{symbol} --title {symbol}"
                                           << "IBM" << QStringList{"IBM", "--title", "IBM"};
        // The quotes hold the words together as one argument and are themselves dropped.
        QTest::newRow("placeholder inside a quoted argument") << "\"chart of {symbol}\""
                                                              << "F" << QStringList{"chart of F"};
        QTest::newRow("a symbol holding the placeholder is not expanded again")
            << "s={symbol}"
            << "{symbol}" << QStringList{"s=%7Bsymbol%7D"};
        // The arguments are split at spaces before the placeholder is looked for. Neither "{sym"
        // nor "bol}" contains it, so the symbol goes last.
        QTest::newRow("placeholder split across arguments is none")
            << "{sym bol}"
            << "IBM" << QStringList{"{sym", "bol}", "IBM"};
    }

    void argumentsTakeTheSymbolLastOrWhereThePlaceholderStands()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, symbol);
        QFETCH(QStringList, expected);
        QCOMPARE(TSymbolConnector::ProgramArguments(arguments, symbol), expected);
    }

    // The program is one that cannot start, so an attempt to start it would raise.
    void symbolThatPassesForAnOptionReachesNoProgram_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        // The %1 stays in the expected text until the test fills in the program's path, which
        // depends on the temporary folder.
        const QString why = " It was not handed to %1: a symbol that begins with \"-\" could pass "
                            "for one of its options.";
        // Refusing the program does not cancel the copy, so the result is still 1 and the status
        // names the clipboard.
        QTest::newRow("short option, clipboard chosen too")
            << "-e" << true << 1 << "\"-e\" went to the clipboard." + why;
        QTest::newRow("long option with a value")
            << "--gpu-launcher=xcalc" << false << 0
            << "\"--gpu-launcher=xcalc\" went to no program." + why;
        QTest::newRow("a lone dash") << "-" << false << 0 << "\"-\" went to no program." + why;
    }

    void symbolThatPassesForAnOptionReachesNoProgram()
    {
        QFETCH(QString, symbol);
        QFETCH(bool, clipboard);
        QFETCH(int, result);
        QFETCH(QString, status);
        TSymbolConnector connector(nullptr);
        connector.SetActive(true);
        connector.SetCopiesToClipboard(clipboard);
        connector.SetStartsProgram(true);
        const QString program = m_settingsFolder.filePath("no-such-program");
        connector.SetProgram(program);
        // With this template the finished argument would begin with "https", not with a dash. The
        // symbol is refused all the same, so the rule looks at the symbol itself.
        connector.SetArguments("https://charts.invalid/?s={symbol}");
        connector.SetSymbol(symbol);
        connector.Link();
        QCOMPARE(connector.LinkResult(), result);
        QCOMPARE(QApplication::clipboard()->text(), clipboard ? symbol : QString("before"));
        // The label is found by its type among the connector's children; the check for null comes
        // before its text is read.
        auto *label = connector.findChild<TPlainTextLabel *>();
        QVERIFY(label);
        QCOMPARE(label->FullText(), status.arg(program));
    }

    void programThatCannotStartRaises()
    {
        TSymbolConnector connector(nullptr);
        connector.SetActive(true);
        connector.SetStartsProgram(true);
        connector.SetProgram(m_settingsFolder.filePath("no-such-program"));
        connector.SetSymbol("AAPL");
        QVERIFY_THROWS_EXCEPTION(EConnectorError, connector.Link());
    }

    // A program name of spaces counts as none: Link returns with result 0, where a name that
    // cannot be started raises EConnectorError.
    void programSwitchedOnWithoutAProgramIsNoDestination()
    {
        TSymbolConnector connector(nullptr);
        connector.SetActive(true);
        connector.SetStartsProgram(true);
        connector.SetProgram("   ");
        connector.SetSymbol("AAPL");
        connector.Link();
        QCOMPARE(connector.LinkResult(), 0);
    }

    void choicesPersistInTheirOwnGroup()
    {
        {
            // The inner scope destroys this connector before the settings are read, so the values
            // below are checked after its whole life.
            TSymbolConnector connector(nullptr);
            connector.SetCopiesToClipboard(true);
            connector.SetStartsProgram(true);
            connector.SetProgram("/usr/local/bin/send-to-chart");
            connector.SetArguments("--window 2");
        }
        QSettings settings = Stored();
        // Comparing the whole list also shows that no other group was written, which holds because
        // init emptied the settings.
        QCOMPARE(settings.childGroups(), QStringList{"SymbolConnector"});
        QCOMPARE(settings.value("SymbolConnector/Program").toString(),
                 QString("/usr/local/bin/send-to-chart"));
        // Flags as every other flag of the file holds them.
        QCOMPARE(settings.value("SymbolConnector/CopyToClipboard").toString(), QString("1"));
        QCOMPARE(settings.value("SymbolConnector/StartProgram").toString(), QString("1"));

        TSymbolConnector restored(nullptr);
        QVERIFY(restored.CopiesToClipboard());
        QVERIFY(restored.StartsProgram());
        QCOMPARE(restored.Program(), QString("/usr/local/bin/send-to-chart"));
        QCOMPARE(restored.Arguments(), QString("--window 2"));
        // Restored choices do not switch the connector on; SetActive is still needed before Link
        // delivers anything.
        QVERIFY(!restored.Active());
    }

    // Choices saved as true and false by earlier versions come back; written as text, as such a
    // file reaches a new run.
    void choicesSavedAsWordsLoad_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("program");
        QTest::newRow("true and false")
            << QByteArray("CopyToClipboard=true\nStartProgram=false\n") << true << false;
        QTest::newRow("false and true, program and arguments beside")
            << QByteArray("CopyToClipboard=false\nStartProgram=true\nProgram=/usr/bin/chart\n"
                          "Arguments=--new\n")
            << false << true;
    }

    void choicesSavedAsWordsLoad()
    {
        QFETCH(QByteArray, saved);
        QFETCH(bool, clipboard);
        QFETCH(bool, program);
        // The temporary settings object serves just to tell the path, so the text lands in the
        // file the connector will read.
        QFile file(Stored().fileName());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write("[SymbolConnector]\n" + saved) > 0);
        // Closing flushes the text to disk, which must happen before the connector is constructed
        // and loads it.
        file.close();
        TSymbolConnector restored(nullptr);
        QCOMPARE(restored.CopiesToClipboard(), clipboard);
        QCOMPARE(restored.StartsProgram(), program);
    }

    void startsWithNothingChosen()
    {
        TSymbolConnector connector(nullptr);
        QVERIFY(!connector.CopiesToClipboard());
        QVERIFY(!connector.StartsProgram());
        QVERIFY(connector.Program().isEmpty());
    }
};

// The macro supplies the application object, which must exist before the clipboard is used.
QTEST_MAIN(tst_SymbolConnector)
#include "tst_SymbolConnector.moc"
