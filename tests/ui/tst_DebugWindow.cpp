/*
 * Sends reports and notes to the debug window and checks when it appears and what its log then
 * holds. A report creates the window if need be and shows it; a note creates it but leaves it
 * hidden. Either kind of text waits in a batch and is written to the log later in one update, so
 * tests wait for the log instead of reading it at once. The DebugWindow pointer and the two output
 * destinations are global, which is why they are set up and torn down around each test.
 */
#include "shared/ErrorReports.h"
#include "shared/Exception.h"
#include "ui/windows/DebugWindow.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

class tst_DebugWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. It sets things up without making the
    // window, which comes with the first text.
    void init() { InstallDebugWindow(); }
    void cleanup()
    {
        // The destinations are cleared before the window is deleted, so that no text can be sent
        // to a window that is gone. The pointer is then reset, because the next test expects to
        // find none. Deleting a null pointer does nothing, so a test that made no window is fine.
        SetDebugOutputDestination({});
        SetDebugNoteDestination({});
        delete DebugWindow;
        DebugWindow = nullptr;
    }

    void firstReportCreatesAndShowsTheWindow()
    {
        QVERIFY(!DebugWindow);
        ReportException(Exception("m"), "");
        // The window must exist as soon as the call returns; only the text is delayed.
        QVERIFY(DebugWindow);
        QVERIFY(DebugWindow->isVisible());
        QCOMPARE(DebugWindow->windowTitle(), QString("Zantiq Debug Window"));
        QCOMPARE(DebugWindow->size(), QSize(1142, 656));
    }

    void aBurstOfReportsBecomesOneUpdateInArrivalOrder()
    {
        // Sent before the spy is made, because there is no log to watch until the first report has
        // created the window.
        ReportException(Exception("first"), "A");
        QSignalSpy updates(DebugWindow->ReportLines(), &QPlainTextEdit::textChanged);
        ReportException(Exception("second"), "B");
        // Nothing is written yet, so both reports are still waiting and must arrive together in
        // one change.
        QCOMPARE(DebugWindow->ReportLines()->toPlainText(), QString());
        QTRY_COMPARE(updates.count(), 1);
        QCOMPARE(DebugWindow->ReportLines()->toPlainText(),
                 QString("Class=Exception, Message=first, Location=A\n"
                         "Class=Exception, Message=second, Location=B"));
    }

    // A report arriving while a batch waits must not put its flush off: under a steady trickle
    // of reports, faster than the batching interval, lines still appear.
    void aSteadyTrickleOfReportsIsShownWhileItLasts()
    {
        DebugOutput("0");
        QSignalSpy updates(DebugWindow->ReportLines(), &QPlainTextEdit::textChanged);
        // Both the number of lines sent so far and the text of the next one, so it starts at 1.
        int sent = 1;
        QTimer trickle;
        trickle.setInterval(20);
        connect(&trickle, &QTimer::timeout, &trickle, [&] { DebugOutput(std::to_string(sent++)); });
        trickle.start();
        // The update has to come while the trickle is still running. If each report restarted the
        // wait, 20 ms between reports would put it off until the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(updates.count() > 0, 10000);
        trickle.stop();
        QTRY_COMPARE(DebugWindow->ReportLines()->blockCount(), sent);
        // Line n must hold the number n, which shows that nothing was lost, doubled or reordered
        // between batches.
        for (int line = 0; line < sent; ++line)
            QCOMPARE(DebugWindow->ReportLines()->document()->findBlockByNumber(line).text(),
                     QString::number(line));
    }

    void textWithLineBreaksBecomesSeveralLines()
    {
        DebugOutput("one\r\ntwo");
        DebugOutput("three");
        // The CRLF splits the first text in two and leaves no carriage return behind, so two texts
        // make three lines. Blocks count from 0, so block 1 is the second line.
        QTRY_COMPARE(DebugWindow->ReportLines()->blockCount(), 3);
        QCOMPARE(DebugWindow->ReportLines()->document()->findBlockByNumber(1).text(),
                 QString("two"));
    }

    void linesAndBatchesAreBounded_data()
    {
        QTest::addColumn<int>("batches");
        QTest::addColumn<int>("linesPerBatch");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<bool>("dropped"); // a burst cut short says how much it lost
        // Three batches of half the limit come to one and a half times the lines the log keeps.
        QTest::newRow("more lines than are kept") << 3 << TDebugWindow::MaxLines / 2 << 10 << false;
        // 8 << 20 is 8,388,608 bytes in a single line. Cutting it is not the same as dropping
        // lines, so no notice is expected.
        QTest::newRow("one huge line is cut") << 1 << 1 << (8 << 20) << false;
        // 600 lines of 4000 bytes are 2,400,000 bytes in one burst.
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
            // Each batch reaches the log before the next begins.
            QSignalSpy flushed(DebugWindow->ReportLines(), &QPlainTextEdit::textChanged);
            // The loop above handles no events, so the batch is still waiting when the spy is made
            // and the change cannot be missed.
            QVERIFY(flushed.wait(10000));
        }
        QPlainTextEdit *memo = DebugWindow->ReportLines();
        // For the huge line this asks for more than 8,388,608 / 4096 = 2048 characters, so the
        // line must be cut, not thrown away. For the other rows the bound is 0.
        QTRY_VERIFY(memo->document()->characterCount() > lineBytes / 4096);
        QTRY_COMPARE(memo->document()->lastBlock().text().contains("were dropped"), dropped);
        QVERIFY(memo->blockCount() <= TDebugWindow::MaxLines);
        qsizetype longest = 0;
        for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
            longest = std::max(longest, qsizetype(block.length()));
        // A block's length includes its line separator, hence the 1.
        QVERIFY(longest <= qsizetype(TDebugWindow::MaxLineBytes) + 1);
        // The whole log may hold what the batches can carry, plus one line at its limit and 100
        // characters to spare.
        const qsizetype held = memo->document()->characterCount();
        QVERIFY2(held <= qsizetype(batches) * qsizetype(TDebugWindow::MaxPendingBytes) +
                             qsizetype(TDebugWindow::MaxLineBytes) + 100,
                 qPrintable(QString::number(held)));
    }

    void closingHidesAndMinimisesAndTheNextReportBringsItBack()
    {
        DebugOutput("before");
        QTRY_COMPARE(DebugWindow->ReportLines()->blockCount(), 1);
        TDebugWindow *window = DebugWindow;
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(window->isMinimized());
        DebugOutput("after");
        QCOMPARE(DebugWindow, window); // the same window, never a second one
        QVERIFY(window->isVisible());
        // The report makes the window visible again but does not restore it, so it does not open
        // over the trader's work.
        QVERIFY(window->isMinimized());
        QTRY_COMPARE(window->ReportLines()->toPlainText(), QString("before\nafter"));
    }

    // Notes join the log in arrival order with the reports, and only a report shows the window;
    // the trader who opens it finds every note there at once, the window restored and in front.
    void notesWaitInTheLogUntilTheTraderOpensIt_data()
    {
        QTest::addColumn<QStringList>("texts"); // "note:" or "report:" and the line
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("closedBefore");
        QTest::newRow("a note alone") << QStringList{"note:no audio device"} << false << false;
        QTest::newRow("notes alone")
            << QStringList{"note:no audio device", "note:no notification service"} << false
            << false;
        QTest::newRow("a note, then a report")
            << QStringList{"note:no audio device", "report:Class=E"} << true << false;
        QTest::newRow("a note after the trader closed it")
            << QStringList{"report:Class=E", "note:save failed"} << false << true;
    }
    void notesWaitInTheLogUntilTheTraderOpensIt()
    {
        QFETCH(QStringList, texts);
        QFETCH(bool, shown);
        QFETCH(bool, closedBefore);
        QString lines;
        for (const QString &text : texts) {
            // Takes everything after the first colon, so any further colons stay in the line.
            const QString line = text.section(':', 1);
            if (text.startsWith("note:"))
                NoteInDebugLog(line.toStdString());
            else
                DebugOutput(line.toStdString());
            if (closedBefore && DebugWindow->isVisible()) {
                // Waits until the report is in the log, so that no batch is pending when the
                // window closes and only the note that follows could bring it back. The log is
                // compared with this line alone, so the report has to be the first text of its
                // row.
                QTRY_COMPARE(DebugWindow->ReportLines()->toPlainText(), line);
                DebugWindow->close();
            }
            lines += (lines.isEmpty() ? "" : "\n") + line;
        }
        // A note alone is enough to create the window, though not to show it.
        QVERIFY(DebugWindow);
        QCOMPARE(DebugWindow->isVisible(), shown);
        // Past the batching interval: a flush of notes alone must not show it either.
        QTRY_COMPARE(DebugWindow->ReportLines()->toPlainText(), lines);
        QCOMPARE(DebugWindow->isVisible(), shown);

        if (closedBefore)
            QVERIFY(DebugWindow->isMinimized());
        // Still waiting in a batch when the window is opened. The log is then read without a
        // retry, so ShowDebugWindow has to write pending text itself before it returns.
        NoteInDebugLog("last");
        ShowDebugWindow();
        QVERIFY(DebugWindow->isVisible());
        // Unlike a report, opening the window on purpose also restores it from its minimised
        // state.
        QVERIFY(!DebugWindow->isMinimized());
        QCOMPARE(DebugWindow->ReportLines()->toPlainText(), lines + "\nlast");
    }

    // Opened before anything was written, the window is there, empty, and the first report
    // later goes to that same window.
    void openedBeforeAnyTextItIsTheSameWindowLater()
    {
        ShowDebugWindow();
        // Kept to prove that the later report does not replace the window.
        TDebugWindow *window = DebugWindow;
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->ReportLines()->toPlainText(), QString());
        DebugOutput("later");
        QCOMPARE(DebugWindow, window);
        QTRY_COMPARE(window->ReportLines()->toPlainText(), QString("later"));
    }
};

QTEST_MAIN(tst_DebugWindow)
#include "tst_DebugWindow.moc"
