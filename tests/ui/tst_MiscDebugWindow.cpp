#include "Exception.h"
#include "MiscDebugWindow.h"
#include "MiscDebugWindows.h"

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
        QSignalSpy updates(MiscDebugWindow->Memo1(), &QPlainTextEdit::textChanged);
        ReportException(Exception("second"), "B");
        QCOMPARE(MiscDebugWindow->Memo1()->toPlainText(), QString());
        QTRY_COMPARE(updates.count(), 1);
        QCOMPARE(MiscDebugWindow->Memo1()->toPlainText(),
                 QString("Class=Exception, Message=first, Location=A\n"
                         "Class=Exception, Message=second, Location=B"));
    }

    // A report arriving while a batch waits must not put its flush off: under a steady trickle
    // of reports, faster than the batching interval, lines still appear.
    void aSteadyTrickleOfReportsIsShownWhileItLasts()
    {
        DebugOutput("0");
        QSignalSpy updates(MiscDebugWindow->Memo1(), &QPlainTextEdit::textChanged);
        int sent = 1;
        QTimer trickle;
        trickle.setInterval(20);
        connect(&trickle, &QTimer::timeout, &trickle, [&] { DebugOutput(std::to_string(sent++)); });
        trickle.start();
        QTRY_VERIFY_WITH_TIMEOUT(updates.count() > 0, 10000);
        trickle.stop();
        QTRY_COMPARE(MiscDebugWindow->Memo1()->blockCount(), sent);
        for (int line = 0; line < sent; ++line)
            QCOMPARE(MiscDebugWindow->Memo1()->document()->findBlockByNumber(line).text(),
                     QString::number(line));
    }

    void textWithLineBreaksBecomesSeveralLines()
    {
        DebugOutput("one\r\ntwo");
        DebugOutput("three");
        QTRY_COMPARE(MiscDebugWindow->Memo1()->blockCount(), 3);
        QCOMPARE(MiscDebugWindow->Memo1()->document()->findBlockByNumber(1).text(), QString("two"));
    }

    void closingHidesAndMinimisesAndTheNextReportBringsItBack()
    {
        DebugOutput("before");
        QTRY_COMPARE(MiscDebugWindow->Memo1()->blockCount(), 1);
        TMiscDebugWindow *window = MiscDebugWindow;
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(window->isMinimized());
        DebugOutput("after");
        QCOMPARE(MiscDebugWindow, window); // the same window, never a second one
        QVERIFY(window->isVisible());
        QVERIFY(window->isMinimized());
        QTRY_COMPARE(window->Memo1()->toPlainText(), QString("before\nafter"));
    }
};

QTEST_MAIN(tst_MiscDebugWindow)
#include "tst_MiscDebugWindow.moc"
