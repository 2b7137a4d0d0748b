/*
 * Runs a real external linking window with its connector and checks what leaves the program when a
 * symbol is linked. The executable plays two parts: started with the argument-writing switch it
 * only records what it was given and ends, otherwise it runs the tests. The helper points the
 * connector at this same executable, so a test can read back from a file the exact bytes a started
 * program received. Each test builds its own window, because the global pointer must be null
 * before one exists and again after it is destroyed.
 */
#include "GridTestSupport.h"
#include "ui/windows/ExternalLinkingWindow.h"
#include "ui/PlainTextLabel.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/SymbolConnector.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstring>

namespace {

// When the connector starts this test program as the user's program, it writes the arguments
// that arrived, one per line after their count, and ends.
constexpr const char *WriteArguments = "--write-arguments";

// Needs at least three entries in argv, which main checks: the switch, the target path, then the
// arguments to record. With one symbol after the path argc is 4 and the first line is "1"; an
// empty argument gives "1" and a blank line, which differs from the "0" of no argument.
int WriteArgumentsAndExit(int argc, char **argv)
{
    const QString target = QString::fromLocal8Bit(argv[2]);
    // The tests wait for the target to exist and then read it, so it must appear complete: the
    // text goes to a side file that gets its final name only after it is closed.
    QFile file(target + ".part");
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QByteArray::number(argc - 3) + '\n');
    for (int i = 3; i < argc; ++i)
        file.write(QByteArray(argv[i]) + '\n');
    file.close();
    return QFile::rename(target + ".part", target) ? 0 : 1;
}

} // namespace

class tst_ExternalLinkingWindow : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

    // Makes the connector start this test program, which writes the arguments it gets to a
    // fresh file of the given name; returns the file's path.
    QString StartWritingArguments(TSymbolConnector &connector, const QString &name,
                                  const QString &placed = {})
    {
        const QString output = m_settings.Folder.filePath(name);
        // Rows of a data-driven test share one folder and file name. An old file would end the
        // wait at once with the previous row's arguments, and QFile::rename does not replace an
        // existing target.
        QFile::remove(output);
        connector.SetCopiesToClipboard(false);
        connector.SetStartsProgram(true);
        connector.SetProgram(QCoreApplication::applicationFilePath());
        // With nothing placed, the template ends after the path and the symbol is expected to
        // arrive as the one argument behind it.
        connector.SetArguments(QString("%1 \"%2\" %3").arg(WriteArguments, output, placed));
        return output;
    }

private slots:
    void isTheSingleHiddenWindowWithItsConnector()
    {
        QVERIFY(!ExternalLinkingWindow);
        {
            TExternalLinkingWindow window;
            QCOMPARE(ExternalLinkingWindow, &window);
            QCOMPARE(window.windowTitle(), QString("External Linking Window"));
            QCOMPARE(window.size(), QSize(443, 440));
            QVERIFY(window.isHidden());
            QVERIFY(window.Connector()->Active());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(window.Connector()->geometry(), window.rect());
            // Closing only hides the window here; the object lives until the end of the block, and
            // with it the global pointer checked below.
            window.close();
            QVERIFY(window.isHidden());
        }
        QVERIFY(!ExternalLinkingWindow);
    }

    void markupInASymbolIsShownAsItsCharacters()
    {
        TExternalLinkingWindow window;
        // The repeated part alone is 45,000 characters of nested tables, and the image asks for
        // 32000 by 32000 pixels. Read as markup, either would push the label and window far beyond
        // the sizes checked below.
        const std::string symbol = QString("<table><tr><td>").repeated(3000).toStdString() +
                                   R"(<img width="32000" height="32000">)";
        window.LinkSymbol(symbol); // nothing set up: the window comes up with the status
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *status = window.findChild<TPlainTextLabel *>();
        QVERIFY(status);
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QVERIFY(status->FullText().startsWith("\"<table><tr><td><table>"));
        QVERIFY(status->text().startsWith("\"<table>"));
        QVERIFY(!status->toolTip().isEmpty());
        QCOMPARE(window.size(), QSize(443, 440));
        QVERIFY(status->height() < 100);
        window.close();
    }

    void windowComesUpOnlyWhenNothingTookTheSymbol_data()
    {
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("visible");
        // With neither target chosen the window must appear, from hidden as well as from
        // minimised; a symbol that went to the clipboard leaves it hidden.
        QTest::newRow("nothing chosen, hidden window") << false << false << true;
        QTest::newRow("nothing chosen, minimised window") << false << true << true;
        QTest::newRow("clipboard chosen") << true << false << false;
    }

    void windowComesUpOnlyWhenNothingTookTheSymbol()
    {
        QFETCH(bool, clipboard);
        QFETCH(bool, minimised);
        QFETCH(bool, visible);
        TExternalLinkingWindow window;
        window.Connector()->SetCopiesToClipboard(clipboard);
        if (minimised) {
            window.showMinimized();
            QVERIFY(window.isMinimized());
        }
        window.LinkSymbol("IBM");
        QCOMPARE(window.Connector()->Symbol(), QString("IBM"));
        QCOMPARE(window.isVisible(), visible);
        QVERIFY(!window.isMinimized());
    }

    void bringUpRestoresAMinimisedWindow()
    {
        TExternalLinkingWindow window;
        window.showMinimized();
        window.BringUp();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    void failingConnectorEndsTheLinkWithoutBringingTheWindowUp()
    {
        TExternalLinkingWindow window;
        TSymbolConnector &connector = *window.Connector();
        connector.SetCopiesToClipboard(false);
        connector.SetStartsProgram(true);
        // No test creates a file of this name in the settings folder, so the start itself fails
        // and the error passes through LinkSymbol to the caller.
        connector.SetProgram(m_settings.Folder.filePath("missing-program"));
        QVERIFY_THROWS_EXCEPTION(EConnectorError, window.LinkSymbol("IBM"));
        QVERIFY(window.isHidden());
    }

    void clickedSymbolReachesTheProgramAsOneArgument_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QString>("placed");
        QTest::addColumn<QByteArray>("argument");
        const auto asItIs = [](const char *name, const QByteArray &symbol) {
            QTest::newRow(name) << symbol << QString() << symbol;
        };
        asItIs("plain", "AAPL");
        asItIs("spaces", "BRK B  x");
        asItIs("command separators", "A;touch pwned&&echo|cat>out");
        asItIs("substitutions", "$(id)`id`${HOME}");
        asItIs("quotes and backslash", "'\"\\");
        asItIs("dash after the start", "BRK-B");
        // An empty symbol must still be passed on as an argument, not dropped: the file then holds
        // "1" and an empty line.
        asItIs("empty", "");
        // Placed in a URL, the symbol is percent-encoded: the space becomes %20, "&" %26, "=" %3D,
        // "$" %24 and the brackets %28 and %29. Unencoded, its "&x=" would begin a second query
        // parameter.
        QTest::newRow("inside a chart URL")
            << QByteArray("BRK B&x=$(id)") << "https://charts.invalid/?s={symbol}"
            << QByteArray("https://charts.invalid/?s=BRK%20B%26x%3D%24%28id%29");
    }

    void clickedSymbolReachesTheProgramAsOneArgument()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(QString, placed);
        QFETCH(QByteArray, argument);
        TExternalLinkingWindow window;
        TSymbolConnector &connector = *window.Connector();
        const QString output = StartWritingArguments(connector, "arguments", placed);

        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        grid.SetEntries({TQuickStrikeEntry{symbol.toStdString(), NaN, NaN, NaN, ""}});
        // Grid and window live in one thread, so the link runs inside the click and its result can
        // be checked right after it.
        connect(&grid, &TOwnerDrawGrid::symbolClicked, &window,
                [&window](const QByteArray &clicked) { window.LinkSymbol(clicked.toStdString()); });
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 2, 1));

        QCOMPARE(connector.LinkResult(), int(TSymbolConnector::ProgramStarted));
        // A started program is a separate process that writes its file some time later, hence the
        // wait of up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 10000);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "1\n" + argument + '\n');
        // In the row with command separators, a shell would have run "touch pwned" and left that
        // file in the current folder.
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
    }

    // A clicked symbol that a program would read as an option starts nothing; the window comes
    // up and says why.
    void clickedSymbolThatPassesForAnOptionStartsNothing()
    {
        TExternalLinkingWindow window;
        TSymbolConnector &connector = *window.Connector();
        const QString output = StartWritingArguments(connector, "arguments");
        window.LinkSymbol("--gpu-launcher=touch pwned");
        // The refusal shows up as the same result as a connector with no target, which is also
        // what brings the window up.
        QCOMPARE(connector.LinkResult(), int(TSymbolConnector::NothingSetUp));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *status = window.findChild<TPlainTextLabel *>();
        QVERIFY(status);
        QVERIFY(status->FullText().contains("could pass for one of its options"));
        // Once a later click's program has written its file, a started one would have too.
        const QString later = StartWritingArguments(connector, "later");
        window.LinkSymbol("IBM");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(later), 10000);
        QVERIFY(!QFile::exists(output));
        window.close();
    }
};

// The switch is handled before QApplication exists, so a started copy opens no window and runs no
// tests; otherwise each copy would start further copies. The count is checked first because the
// writer reads argv[2] unconditionally.
int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], WriteArguments) == 0)
        return WriteArgumentsAndExit(argc, argv);
    QApplication application(argc, argv);
    tst_ExternalLinkingWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ExternalLinkingWindow.moc"
