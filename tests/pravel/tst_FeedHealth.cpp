/*
 * Checks how the health of the alert feed is worked out and shown, first on the state machine
 * alone and then through a real connection. The first tests feed events with made-up times to a
 * TFeedHealth and compare its text, start time and staleness. The fault tests point a
 * TMainConnection at a server process, a dead port, a dead proxy or a silent peer, and an observer
 * records each change with the tick it came on. Session time moves only when a test advances its
 * own clock and calls TimerTick, while network events arrive in real time through the event loop.
 * The last test checks that an observer that throws does not disturb the others.
 */
#include "AlertServerProcess.h"
#include "pravel/connection/FeedHealth.h"
#include "pravel/connection/MainConnection.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// Test columns and QFETCH carry values in a QVariant, so each type of our own used in a column has
// to be declared to the meta type system first.
Q_DECLARE_METATYPE(TFeedState)
Q_DECLARE_METATYPE(TConnectionFailure)

namespace {

using namespace std::chrono_literals;
using TClock = TFeedHealth::TClock;

// A loopback port that nothing listens on (taken from the system, then given back).
quint16 DeadPort()
{
    // Port 0 lets the system choose a free port. The number is read while the probe still listens;
    // its destructor then closes the port on return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Where the main connection under test is pointed.
enum class TTarget
{
    AlertServer,
    RefusedPort,
    // In both proxy cases the alert server does run, so a failure can only come from the proxy in
    // front of it.
    DeadSocks4Proxy,
    DeadSocks5Proxy,
    // Accepts and never says a word.
    SilentPeer,
};

// What sets the fault off, and when the clock of the table starts.
enum class TTrigger
{
    // The login itself.
    Login,
    // The first ping, sent on tick 10.
    FirstPing,
    // The server process is stopped once the feed is live.
    KillServer,
};

// One change as the observer received it: the status, the tick under way, and the wall time since
// the trigger's timer was last started.
struct TObservedChange
{
    TFeedHealthStatus Status;
    int Tick = 0;
    qint64 WallMs = 0;
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it.
Q_DECLARE_METATYPE(TTarget)
Q_DECLARE_METATYPE(TTrigger)

class tst_FeedHealth : public QObject
{
    Q_OBJECT

private slots:
    // The state machine alone: events at session times, in milliseconds, and what it then says.
    void eventsLeadToStates_data()
    {
        // Events are written name@milliseconds, separated by spaces and played in that order;
        // sinceMs is when the state shown at the end began.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sinceMs");
        QTest::addColumn<bool>("stale");

        QTest::newRow("nothing yet") << ""
                                     << "Not logged in" << 0 << false;
        QTest::newRow("first attempt") << "attempt@100"
                                       << "Connecting (attempt 1)" << 100 << false;
        QTest::newRow("login answered") << "attempt@0 connected@10 answer@50"
                                        << "Live" << 50 << false;
        // The limit itself still counts as live: 9000 ms after the last answer changes nothing,
        // and 9001 ms, in the next row, is the first overdue time.
        QTest::newRow("answers at the limit stay live") << "attempt@0 answer@0 tick@9000"
                                                        << "Live" << 0 << false;
        QTest::newRow("an answer overdue by two intervals") << "attempt@0 answer@0 tick@9001"
                                                            << "No answer" << 9001 << true;
        // Not stale, unlike the row before: no answer ever came, so there are no rows from an
        // earlier live feed to grow old.
        QTest::newRow("no answer to the first attempt") << "attempt@0 connected@5 tick@9500"
                                                        << "No answer" << 9500 << false;
        // The new attempt at 12500 neither shows Connecting nor moves the start from 9500; it only
        // adds the retry.
        QTest::newRow("the watchdog's rebuild keeps the loss and counts")
            << "attempt@0 answer@0 tick@9500 attempt@12500"
            << "No answer, retry 1" << 9500 << true;
        // The last alert came at 1000, so the tick at 61000 is exactly 60000 ms later and already
        // counts as quiet. The answer at 58000 keeps the feed from being overdue instead.
        QTest::newRow("no alert for a minute")
            << "attempt@0 answer@0 alert@1000 answer@58000 tick@61000"
            << "Quiet (no alerts)" << 61000 << false;
        // Without an alert the minute runs from the login's answer at 0, so the tick at 60000
        // makes the feed quiet. The start of 61000 proves it: had the feed stayed live, it would
        // still be 0.
        QTest::newRow("quiet ends with an alert")
            << "attempt@0 answer@0 answer@59000 tick@60000 alert@61000"
            << "Live" << 61000 << false;
        // The second loss at 501 leaves the start at 3, the time of the first one, and the
        // attempts at 500 and 1000 make two retries.
        QTest::newRow("refused, retried twice")
            << "attempt@0 lost-refused@3 attempt@500 lost-refused@501 attempt@1000"
            << "Disconnected: refused, retry 2" << 3 << false;
        QTest::newRow("closed after being live")
            << "attempt@0 answer@10 lost-closed@2000"
            << "Disconnected: closed by the server" << 2000 << true;
        // A connection that is made ends the loss, so the count starts again at attempt 1 and the
        // time at 2510. The rows stay stale until an answer comes, as in the row after this.
        QTest::newRow("a retry that connects is connecting again")
            << "attempt@0 answer@10 lost-closed@2000 attempt@2500 connected@2510"
            << "Connecting (attempt 1)" << 2510 << true;
        QTest::newRow("back live clears the staleness")
            << "attempt@0 answer@10 lost-closed@2000 attempt@2500 answer@2600"
            << "Live" << 2600 << false;
        // The loss at 50 must not replace the stop: the server's reason and the time 40 stay.
        QTest::newRow("stopped, and the closing after it") << "attempt@0 stop@40 lost-closed@50"
                                                           << "Stopped: Maintenance" << 40 << false;
        // A restart resets the attempt count and the start time but not the staleness, since what
        // is on screen still comes from the old login.
        QTest::newRow("a new login starts over but the rows stay stale")
            << "attempt@0 answer@10 restart@3000 attempt@3000"
            << "Connecting (attempt 1)" << 3000 << true;
    }

    void eventsLeadToStates()
    {
        QFETCH(QString, events);
        QFETCH(QString, text);
        QFETCH(int, sinceMs);
        QFETCH(bool, stale);
        // The real ping interval is used, so the limits in the rows are those of the running
        // program; another interval means new numbers in the table.
        TFeedHealth health(TMainConnection::PingInterval);
        const TClock::time_point start{};
        for (const QString &event : events.split(' ', Qt::SkipEmptyParts)) {
            // Each event must have its @ and a time, because the second part is read without a
            // check.
            const QStringList parts = event.split('@');
            const TClock::time_point at = start + std::chrono::milliseconds(parts[1].toInt());
            const QString name = parts[0];
            if (name == "attempt")
                health.Attempt(at);
            else if (name == "connected")
                health.Connected(at);
            else if (name == "answer")
                health.Answered(at);
            else if (name == "alert")
                health.AlertArrived(at);
            else if (name == "tick")
                health.Tick(at);
            else if (name == "restart")
                health.Restart(at);
            else if (name == "stop")
                health.Stop(at, "Maintenance");
            else if (name == "lost-refused")
                health.Lost(at, TConnectionFailure::Refused);
            else if (name == "lost-closed")
                health.Lost(at, TConnectionFailure::ClosedByServer);
            else
                QFAIL(qPrintable("unknown event " + name));
        }
        QCOMPARE(QString::fromStdString(FeedHealthText(health.Status())), text);
        QCOMPARE(health.Status().Since, start + std::chrono::milliseconds(sinceMs));
        QCOMPARE(health.Status().IsStale(), stale);
    }

    // Every kind of loss in the words the status line, the feed line and the headless report
    // show, with the transport's own account added only where the kind says too little.
    void eachLossIsShownInItsWords_data()
    {
        QTest::addColumn<TConnectionFailure>("reason");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        // Whether a second loss of the kind with other words of the transport shows them.
        QTest::addColumn<bool>("detailShown");

        const QString detail = "Tunnel refused: HTTP/1.0 407 Proxy Authentication Required";
        QTest::newRow("port refused")
            << TConnectionFailure::Refused << "Error in server connection."
            << "Disconnected: refused" << false;
        QTest::newRow("name not found") << TConnectionFailure::DnsError << "DNS error"
                                        << "Disconnected: DNS error" << false;
        QTest::newRow("proxy gone")
            << TConnectionFailure::ProxyRefused << QString()
            << "Disconnected: proxy refused or failed authentication" << false;
        QTest::newRow("proxy wants other credentials")
            << TConnectionFailure::ProxyAuthentication << QString()
            << "Disconnected: proxy refused or failed authentication" << false;
        QTest::newRow("server hung up")
            << TConnectionFailure::ClosedByServer << "Unexpected disconnect from server."
            << "Disconnected: closed by the server" << false;
        QTest::newRow("garbage") << TConnectionFailure::InvalidData
                                 << "Invalid data from server: bad frame"
                                 << "Disconnected: invalid data from the server" << false;
        QTest::newRow("tunnel refused")
            << TConnectionFailure::TunnelRefused << detail
            << "Disconnected: connection failed (" + detail + ")" << true;
        QTest::newRow("a setting the transport refused")
            << TConnectionFailure::InvalidSetting
            << "TSocketServerConnection.Connect, EInvalid, Server port"
            << "Disconnected: connection failed (TSocketServerConnection.Connect, EInvalid, "
               "Server port)"
            << true;
        QTest::newRow("never started")
            << TConnectionFailure::Other << "Unable to connect to server."
            << "Disconnected: connection failed (Unable to connect to server.)" << true;
        QTest::newRow("failed without an account")
            << TConnectionFailure::Other << QString() << "Disconnected: connection failed" << true;
    }

    void eachLossIsShownInItsWords()
    {
        QFETCH(TConnectionFailure, reason);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        QFETCH(bool, detailShown);
        TFeedHealth health(1s);
        health.Lost(TClock::time_point(1s), reason, detail.toStdString());
        QCOMPARE(QString::fromStdString(FeedHealthText(health.Status())), text);
        // Other words behind a kind that says enough are no change to publish.
        health.TakeChange();
        // The same kind of loss with other words. TakeChange has just cleared the first change, so
        // what it returns next is due to this call alone.
        health.Lost(TClock::time_point(2s), reason, detail.toStdString() + " again");
        QCOMPARE(health.TakeChange(), detailShown);
        // The closing parenthesis is part of the search because the detail is shown in
        // parentheses: an empty detail becomes \"connection failed ( again)\".
        QCOMPARE(QString::fromStdString(FeedHealthText(health.Status())).contains(" again)"),
                 detailShown);
    }

    // The real session against real faults. The session clock only moves with the test's ticks
    // (half a second each), so "tick" is when the state appeared in session time; a state that
    // comes from the network appears on the very tick of its fault, without waiting for a tick.
    void faultsShowAsStates_data()
    {
        QTest::addColumn<TTarget>("target");
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<TTrigger>("trigger");
        QTest::addColumn<TFeedState>("state");
        QTest::addColumn<TConnectionFailure>("reason");
        // The tick on which the state must appear, and not before. At half a second a tick, 19
        // stands for 9.5 seconds of session time.
        QTest::addColumn<int>("tick");
        QTest::addColumn<bool>("rebuiltByWatchdog");

        const QStringList noFeed{"--rate", "0"};
        QTest::newRow("server killed")
            << TTarget::AlertServer << noFeed << TTrigger::KillServer << TFeedState::Disconnected
            << TConnectionFailure::ClosedByServer << 0 << false;
        // With 2 the fault follows the answer to the first ping, not the login's, so the feed is
        // live before it fails on tick 10. The reset and corrupt rows work the same way.
        QTest::newRow("closed after the ping's answer")
            << TTarget::AlertServer << (noFeed + QStringList{"--close-after", "2"})
            << TTrigger::FirstPing << TFeedState::Disconnected << TConnectionFailure::ClosedByServer
            << 10 << false;
        QTest::newRow("reset after the ping's answer")
            << TTarget::AlertServer << (noFeed + QStringList{"--reset-after", "2"})
            << TTrigger::FirstPing << TFeedState::Disconnected << TConnectionFailure::ClosedByServer
            << 10 << false;
        QTest::newRow("corrupt after the ping's answer")
            << TTarget::AlertServer << (noFeed + QStringList{"--corrupt-after", "2"})
            << TTrigger::FirstPing << TFeedState::Disconnected << TConnectionFailure::InvalidData
            << 10 << false;
        QTest::newRow("port refused")
            << TTarget::RefusedPort << QStringList() << TTrigger::Login << TFeedState::Disconnected
            << TConnectionFailure::Refused << 0 << false;
        QTest::newRow("SOCKS 5 proxy gone")
            << TTarget::DeadSocks5Proxy << QStringList() << TTrigger::Login
            << TFeedState::Disconnected << TConnectionFailure::ProxyRefused << 0 << false;
        QTest::newRow("SOCKS 4 proxy gone")
            << TTarget::DeadSocks4Proxy << QStringList() << TTrigger::Login
            << TFeedState::Disconnected << TConnectionFailure::ProxyRefused << 0 << false;
        // Nine seconds without an answer; the ninth second ends on tick 18, so tick 19.
        QTest::newRow("pings ignored")
            << TTarget::AlertServer << (noFeed + QStringList{"--ignore-pings"}) << TTrigger::Login
            << TFeedState::NoAnswer << TConnectionFailure::None << 19 << true;
        QTest::newRow("accepts and stays silent")
            << TTarget::SilentPeer << QStringList() << TTrigger::Login << TFeedState::NoAnswer
            << TConnectionFailure::None << 19 << true;
        QTest::newRow("STOP at login")
            << TTarget::AlertServer << QStringList{"--stop-login", "Closed for the holiday"}
            << TTrigger::Login << TFeedState::Stopped << TConnectionFailure::None << 0 << false;
        // 120 ticks of half a second are the minute without an alert; the server still answers
        // pings, so the feed is quiet and not overdue.
        QTest::newRow("slow market")
            << TTarget::AlertServer << noFeed << TTrigger::Login << TFeedState::Quiet
            << TConnectionFailure::None << 120 << false;
    }

    void faultsShowAsStates()
    {
        QFETCH(TTarget, target);
        QFETCH(QStringList, serverArguments);
        QFETCH(TTrigger, trigger);
        QFETCH(TFeedState, state);
        QFETCH(TConnectionFailure, reason);
        QFETCH(int, tick);
        QFETCH(bool, rebuiltByWatchdog);

        AlertServerProcess server(serverArguments);
        QTcpServer silent;
        // Declared after the server on purpose. The sockets are its children, and being destroyed
        // first they are gone before it would delete them itself.
        std::vector<std::unique_ptr<QTcpSocket>> silentPeers;
        TMainConnection::TOptions options;
        // Without its own timer the connection ticks only when the loop below calls TimerTick.
        options.RunTimer = false;
        TClock::time_point now{};
        // The clock is read through a reference, so now has to outlive the connection, which is
        // declared further down.
        options.Now = [&now] { return now; };
        switch (target) {
        case TTarget::AlertServer:
            QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
            options.ServerAddress = server.Address();
            break;
        case TTarget::RefusedPort:
            options.ServerAddress = "127.0.0.1:" + std::to_string(DeadPort());
            break;
        case TTarget::DeadSocks4Proxy:
        case TTarget::DeadSocks5Proxy: {
            QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
            options.ServerAddress = server.Address();
            const TSocksLevel level =
                target == TTarget::DeadSocks4Proxy ? TSocksLevel::Socks4 : TSocksLevel::Socks5;
            const quint16 port = DeadPort();
            // Level and port are captured by value, because they end with this case while the
            // function is called later, when the connection is set up.
            options.ConfigureConversation = [level, port](TTalkWithServer &conversation) {
                conversation.Settings.SocksLevel = level;
                conversation.Settings.SocksServer = "127.0.0.1";
                conversation.Settings.SocksPort = port;
            };
            break;
        }
        case TTarget::SilentPeer:
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            // Keeping the sockets holds the connections open, so the client sees silence and not a
            // close. Their number also tells later whether the watchdog connected again.
            connect(&silent, &QTcpServer::newConnection, this, [&] {
                while (QTcpSocket *peer = silent.nextPendingConnection())
                    silentPeers.emplace_back(peer);
            });
            options.ServerAddress = "127.0.0.1:" + std::to_string(silent.serverPort());
            break;
        }

        TMainConnection connection(options);
        std::vector<TObservedChange> changes;
        int currentTick = 0;
        QElapsedTimer sinceTrigger;
        connection.AddHealthObserver([&](const TFeedHealthStatus &status) {
            changes.push_back({status, currentTick, sinceTrigger.elapsed()});
        });
        // Gives the first change to the wanted state, or null while there is none. The pointer is
        // good only until the next change is added to the vector.
        const auto reached = [&] {
            for (const TObservedChange &change : changes)
                if (change.Status.State == state)
                    return &change;
            return static_cast<const TObservedChange *>(nullptr);
        };

        sinceTrigger.start();
        connection.SetUserName("trader");
        connection.SetPassword("secret");
        if (trigger == TTrigger::KillServer) {
            // The feed has to be live before the server is stopped; otherwise the row would test a
            // failed login. The clock has not moved, so the loss belongs to tick 0.
            QTRY_COMPARE(connection.Health().State, TFeedState::Live);
            sinceTrigger.start();
            server.Stop();
        } else if (target == TTarget::AlertServer && state != TFeedState::Stopped) {
            // The login's answer comes before the clock moves, however long a loaded machine
            // takes to deliver it: the ticks count from a feed that is live.
            QTRY_COMPARE(connection.Health().State, TFeedState::Live);
        }
        // Tick 0 leaves the clock alone and covers what the network alone brings about. Later
        // rounds move the clock first and then tick, so the connection sees the new time, and the
        // observer already records the new tick number.
        for (;; ++currentTick) {
            if (currentTick > 0) {
                now += TMainConnection::TimerInterval;
                // Restarted just before the tick that sends the ping, so the wall time reported
                // leaves out the nine ticks before it.
                if (currentTick == 10 && trigger == TTrigger::FirstPing)
                    sinceTrigger.start();
                connection.TimerTick();
            }
            if (currentTick == tick) {
                // Retries while events are processed, because a fault from the network may arrive
                // after TimerTick has returned.
                QTRY_VERIFY2(reached(), FeedHealthText(connection.Health()).c_str());
                break;
            }
            // Lets the server answer what this tick sent before the clock moves on, and shows
            // that the state does not come early; a tick that is to change nothing has no event
            // to wait for.
            QTest::qWait(25);
            QVERIFY2(!reached(), qPrintable(QStringLiteral("already on tick %1").arg(currentTick)));
        }
        // A copy: later changes grow the vector.
        const TObservedChange change = *reached();
        QCOMPARE(change.Tick, tick);
        // The start is measured on the session clock, so tick 10 must give exactly 5 seconds after
        // the epoch, however long the network took.
        QCOMPARE(change.Status.Since, TClock::time_point() + tick * TMainConnection::TimerInterval);
        QCOMPARE(change.Status.Reason, reason);
        if (state == TFeedState::Stopped)
            QCOMPARE(change.Status.Detail, "Closed for the holiday");
        // Wall time is only printed, never compared, as it depends on the load of the machine.
        qInfo("%s: session time %lld ms, %lld ms of wall time after its trigger",
              FeedHealthText(change.Status).c_str(),
              static_cast<long long>(tick * TMainConnection::TimerInterval.count()),
              static_cast<long long>(change.WallMs));

        if (rebuiltByWatchdog) {
            // Connections are counted at the far end, which shows that the rebuild opens a new one
            // and does not merely change the state.
            const int connectionsBefore =
                target == TTarget::SilentPeer ? int(silentPeers.size()) : server.Connections();
            QCOMPARE(connectionsBefore, 1);
            // Goes on from the tick the loop above stopped at. With 19 ticks already made, this
            // makes WatchdogTicks - 18 more, WatchdogTicks + 1 in all.
            for (; currentTick <= TMainConnection::WatchdogTicks; ++currentTick) {
                now += TMainConnection::TimerInterval;
                connection.TimerTick();
            }
            if (target == TTarget::SilentPeer)
                QTRY_COMPARE(int(silentPeers.size()), 2);
            else
                QTRY_COMPARE(server.Connections(), 2);
            // The loss and its time stand through the rebuild; the retry is counted.
            if (target == TTarget::SilentPeer) {
                // The silent peer does not answer the second login either, so the state cannot
                // recover and the first loss stays on show.
                QCOMPARE(connection.Health().State, TFeedState::NoAnswer);
                QCOMPARE(connection.Health().Since, change.Status.Since);
                QCOMPARE(connection.Health().Retries, 1);
            } else {
                // This server ignores pings but answers logins, so the rebuilt connection comes
                // back live.
                QTRY_COMPARE(connection.Health().State, TFeedState::Live);
            }
        }
    }

    void everyObserverHearsEveryChangeWhateverAnotherRaises()
    {
        TMainConnection::TOptions options;
        options.RunTimer = false;
        options.ServerAddress = "127.0.0.1:" + std::to_string(DeadPort());
        TMainConnection connection(options);
        std::vector<TFeedState> first, second;
        // The observer that throws is added first and records before it throws. Both lists can be
        // complete only if the exception stops neither the second observer nor later calls to the
        // first.
        connection.AddHealthObserver([&first](const TFeedHealthStatus &status) {
            first.push_back(status.State);
            throw std::runtime_error("indicator gone");
        });
        connection.AddHealthObserver(
            [&second](const TFeedHealthStatus &status) { second.push_back(status.State); });
        connection.SetUserName("trader");
        connection.SetPassword("secret");
        QTRY_COMPARE(connection.Health().State, TFeedState::Disconnected);
        // The whole sequence is compared, so a change that is missed, doubled or out of order
        // fails the test.
        const std::vector<TFeedState> expected{TFeedState::Connecting, TFeedState::Disconnected};
        QCOMPARE(first, expected);
        QCOMPARE(second, expected);
    }
};

// Sets up a QCoreApplication without a GUI, which gives the sockets and the server process the
// event loop they need. The moc include after it is required because the Q_OBJECT class is defined
// in a source file.
QTEST_GUILESS_MAIN(tst_FeedHealth)
#include "tst_FeedHealth.moc"
