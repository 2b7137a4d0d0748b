/*
 * Tests the debug window fed by ReportException and DebugOutput, from its creation to its closing
 * and return. The first report creates the window, and the tests then reach it through the global
 * MiscDebugWindow pointer and read its text from ReportLines(). Text reaches that editor in
 * batches some time after the call, so checks on it use QTRY macros or qWait to let the event loop
 * run. The tests share the output destination and the pointer, which are set up and reset around
 * each one.
 */
#include "shared/Exception.h"
#include "shared/MiscDebugWindows.h"
#include "ui/MiscDebugWindow.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

class tst_MiscDebugWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { InstallDebugWindow(); }
    void cleanup()
    {
        // The destination is cleared before the window is deleted, so no later output is routed to
        // a dead window. Nulling the pointer lets the next test start with no window.
        SetDebugOutputDestination({});
        delete MiscDebugWindow;
        MiscDebugWindow = nullptr;
    }

    void firstReportCreatesAndShowsTheWindow()
    {
        QVERIFY(!MiscDebugWindow);
        ReportException(Exception("m"), "");
        QVERIFY(MiscDebugWindow);
        QVERIFY(MiscDebugWindow->isVisible());
        QCOMPARE(MiscDebugWindow->windowTitle(), QString("Zantiq Debug Window"));
        QCOMPARE(MiscDebugWindow->size(), QSize(1142, 656));
    }

    void aBurstOfReportsBecomesOneUpdateInArrivalOrder()
    {
        ReportException(Exception("first"), "A");
        // The spy can attach only now, because the first report creates the editor. That report's
        // text is still pending, so the single update counted below must carry both lines.
        QSignalSpy updates(MiscDebugWindow->ReportLines(), &QPlainTextEdit::textChanged);
        ReportException(Exception("second"), "B");
        // No event loop has run since the reports, so the editor is still empty.
        QCOMPARE(MiscDebugWindow->ReportLines()->toPlainText(), QString());
        QTRY_COMPARE(updates.count(), 1);
        QCOMPARE(MiscDebugWindow->ReportLines()->toPlainText(),
                 QString("Class=Exception, Message=first, Location=A\n"
                         "Class=Exception, Message=second, Location=B"));
    }

    // A report arriving while a batch waits must not put its flush off: under a steady trickle
    // of reports, faster than the batching interval, lines still appear.
    void aSteadyTrickleOfReportsIsShownWhileItLasts()
    {
        DebugOutput("0");
        QSignalSpy updates(MiscDebugWindow->ReportLines(), &QPlainTextEdit::textChanged);
        // Line "0" is already sent, so this is both the number of lines sent and the next number
        // to send. Block n must therefore hold the text n.
        int sent = 1;
        QTimer trickle;
        trickle.setInterval(20);
        connect(&trickle, &QTimer::timeout, &trickle, [&] { DebugOutput(std::to_string(sent++)); });
        trickle.start();
        // If each report restarted the wait, one every 20 ms could hold the flush off and the
        // count would stay 0 until the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(updates.count() > 0, 10000);
        trickle.stop();
        QTRY_COMPARE(MiscDebugWindow->ReportLines()->blockCount(), sent);
        for (int line = 0; line < sent; ++line)
            QCOMPARE(MiscDebugWindow->ReportLines()->document()->findBlockByNumber(line).text(),
                     QString::number(line));
    }

    void textWithLineBreaksBecomesSeveralLines()
    {
        DebugOutput("one\r\ntwo");
        DebugOutput("three");
        // "\r\n" must count as one break: one, two and three make 3 blocks, where a break per
        // character would make 4.
        QTRY_COMPARE(MiscDebugWindow->ReportLines()->blockCount(), 3);
        QCOMPARE(MiscDebugWindow->ReportLines()->document()->findBlockByNumber(1).text(),
                 QString("two"));
    }

    void linesAndBatchesAreBounded_data()
    {
        QTest::addColumn<int>("batches");
        QTest::addColumn<int>("linesPerBatch");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<bool>("dropped"); // a burst cut short says how much it lost
        QTest::newRow("more lines than are kept")
            << 3 << TMiscDebugWindow::MaxLines / 2 << 10 << false;
        QTest::newRow("one huge line is cut") << 1 << 1 << (8 << 20) << false;
        // 600 lines of 4000 bytes put 2,400,000 bytes into one burst.
        QTest::newRow("a burst past what one batch takes") << 1 << 600 << 4000 << true;
    }

    void linesAndBatchesAreBounded()
    {
        QFETCH(int, batches);
        QFETCH(int, linesPerBatch);
        QFETCH(int, lineBytes);
        QFETCH(bool, dropped);
        const std::string line(std::size_t(lineBytes), 'x');
        for (int batch = 0; batch < batches; ++batch) {
            for (int i = 0; i < linesPerBatch; ++i)
                DebugOutput(line);
            // Runs the event loop so that this batch can be flushed before the next one starts.
            QTest::qWait(300);
        }
        QPlainTextEdit *memo = MiscDebugWindow->ReportLines();
        // For the 8 MiB line this asks for more than 2048 characters, so the line must be
        // shortened, not discarded.
        QTRY_VERIFY(memo->document()->characterCount() > lineBytes / 4096);
        QTRY_COMPARE(memo->document()->lastBlock().text().contains("were dropped"), dropped);
        QVERIFY(memo->blockCount() <= TMiscDebugWindow::MaxLines);
        qsizetype longest = 0;
        for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, qsizetype(block.length()));
        // A block's length includes its separator, hence the extra 1.
        QVERIFY(longest <= qsizetype(TMiscDebugWindow::MaxLineBytes) + 1);
        const qsizetype held = memo->document()->characterCount();
        QVERIFY2(held <= qsizetype(batches) * qsizetype(TMiscDebugWindow::MaxPendingBytes) +
                             qsizetype(TMiscDebugWindow::MaxLineBytes) + 100,
                 qPrintable(QString::number(held)));
    }

    void closingHidesAndMinimisesAndTheNextReportBringsItBack()
    {
        DebugOutput("before");
        QTRY_COMPARE(MiscDebugWindow->ReportLines()->blockCount(), 1);
        TMiscDebugWindow *window = MiscDebugWindow;
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(window->isMinimized());
        DebugOutput("after");
        QCOMPARE(MiscDebugWindow, window); // the same window, never a second one
        QVERIFY(window->isVisible());
        // A new report shows the window again but leaves it minimised.
        QVERIFY(window->isMinimized());
        QTRY_COMPARE(window->ReportLines()->toPlainText(), QString("before\nafter"));
    }
};

QTEST_MAIN(tst_MiscDebugWindow)
#include "tst_MiscDebugWindow.moc"
