/*
 * Checks that a wake-up request is served later by the event loop and not by the call that makes
 * it. The tests make requests, turn the loop by hand and then look at a counter or string that the
 * callback changes, which shows whether requests were merged, repeated, dropped or kept in order.
 */
#include "TestSupport.h"
#include "shared/Exception.h"
#include "shared/WakeMeSoon.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

class tst_WakeMeSoon : public QObject
{
    Q_OBJECT

private slots:
    void mergesRequestsMadeBeforeTheLoopRuns()
    {
        TWakeMeSoon wake;
        int runs = 0;
        wake.OnWakeUp = [&] { ++runs; };
        wake.RequestWakeUp();
        wake.RequestWakeUp();
        wake.RequestWakeUp();
        QVERIFY(wake.Pending());
        QCOMPARE(runs, 0); // never called from inside RequestWakeUp
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
        QVERIFY(!wake.Pending());
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    void requestFromInsideTheCallbackRunsOnceMoreOnALaterTurn()
    {
        TWakeMeSoon wake;
        int runs = 0;
        // The request being served must no longer count as pending here, or these two would be
        // merged into it and runs would stay at 1. They merge with each other, so the total is 2
        // and not 3.
        wake.OnWakeUp = [&] {
            if (++runs == 1) {
                wake.RequestWakeUp();
                wake.RequestWakeUp();
            }
        };
        wake.RequestWakeUp();
        QTRY_COMPARE(runs, 2);
        QVERIFY(!wake.Pending());
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }

    void unassignedCallbackStillClearsPending()
    {
        TWakeMeSoon wake;
        wake.RequestWakeUp();
        QCoreApplication::processEvents();
        QVERIFY(!wake.Pending());
    }

    void raisingCallbackIsReportedAndTheNextRequestStillWorks()
    {
        ReportCollector reports;
        TWakeMeSoon wake;
        int runs = 0;
        wake.OnWakeUp = [&] {
            if (++runs == 1)
                throw Exception("boom");
        };
        wake.RequestWakeUp();
        // The exception has to end as a report; if it left processEvents, the test would stop
        // here.
        QCoreApplication::processEvents();
        QCOMPARE(reports.Lines,
                 std::vector<std::string>{
                     "Class=Exception, Message=boom, Location=WakeMeSoon, TWakeMeSoon.WakeUp"});
        wake.RequestWakeUp();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }

    void destroyingTheObjectDropsAQueuedWakeUp()
    {
        int runs = 0;
        auto wake = std::make_unique<TWakeMeSoon>();
        wake->OnWakeUp = [&] { ++runs; };
        wake->RequestWakeUp();
        // The request is still queued at this point, so a wake-up that outlived its object would
        // raise runs to 1.
        wake.reset();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
    }

    void wakeUpsOfSeveralObjectsRunInRequestOrder()
    {
        TWakeMeSoon first, second;
        std::string order;
        first.OnWakeUp = [&] { order += '1'; };
        second.OnWakeUp = [&] { order += '2'; };
        // Requested against the order of declaration, so "21" can only come from the order of the
        // requests.
        second.RequestWakeUp();
        first.RequestWakeUp();
        QCoreApplication::processEvents();
        QCOMPARE(order, std::string("21"));
    }
};

QTEST_GUILESS_MAIN(tst_WakeMeSoon)
#include "tst_WakeMeSoon.moc"
