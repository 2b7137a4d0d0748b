#include "shared/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

bool HasDefaultHandler(int signalNumber)
{
    struct sigaction action = {};
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

} // namespace

class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void aSignalArrivesInTheEventLoopOnceAndTheNextOneIsFatal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aSignalArrivesInTheEventLoopOnceAndTheNextOneIsFatal()
    {
        QFETCH(int, signalNumber);
        {
            TTerminationSignals caught;
            QSignalSpy received(&caught, &TTerminationSignals::Received);
            QVERIFY(!HasDefaultHandler(signalNumber));
            QCOMPARE(::raise(signalNumber), 0);
            // Nothing runs inside the handler: the news waits for the event loop.
            QCOMPARE(received.count(), 0);
            QTRY_COMPARE(received.count(), 1);
            QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
            QVERIFY(HasDefaultHandler(signalNumber));
            for (const int other : {SIGTERM, SIGINT, SIGHUP})
                if (other != signalNumber)
                    QVERIFY(!HasDefaultHandler(other));
        }
        for (const int other : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(HasDefaultHandler(other));
    }
};

QTEST_GUILESS_MAIN(tst_TerminationSignals)
#include "tst_TerminationSignals.moc"
