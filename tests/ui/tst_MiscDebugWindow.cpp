#include "Exception.h"
#include "MiscDebugWindow.h"
#include "MiscDebugWindows.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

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
        QTest::qWait(100);
        ReportException(Exception("second"), "B");
        QCOMPARE(MiscDebugWindow->Memo1()->toPlainText(), QString());
        QTRY_COMPARE(updates.count(), 1);
        QCOMPARE(MiscDebugWindow->Memo1()->toPlainText(),
                 QString("Class=Exception, Message=first, Location=A\n"
                         "Class=Exception, Message=second, Location=B"));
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
