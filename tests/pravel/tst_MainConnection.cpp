/*
 * Runs the client's main connection against a test alert server and compares the client's state
 * with the requests the server recorded. Setting credentials makes a conversation, which logs in,
 * subscribes and is then kept up by timer ticks: they send pings, replace an ended conversation
 * and rebuild a silent one. Session holds the clock that decides when a ping is due, so the tests
 * reach those moments without waiting, while network traffic still needs the real event loop and
 * therefore the QTRY macros. Alerts can also be handed straight to AlertsArrived, with no server
 * at all.
 */
#include "AlertServerProcess.h"
#include "pravel/connection/MainConnection.h"
#include "shared/Exception.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = TMainConnection::TClock;
using TState = TTalkWithServer::TState;

// A main connection on the test's server whose ticks and clock the test drives.
struct Session
{
    // The callbacks capture this, so a Session must stay where it was made; a copy or move would
    // leave them pointing at the old object.
    explicit Session(const AlertServerProcess &server)
        : Connection(TMainConnection::TOptions{server.Address(), [this] { return Now; }, false})
    {
        Connection.OnStatusChange = [this] { Statuses.push_back(Connection.StatusText()); };
    }

    // One timer tick, half a second after the previous one.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The clock moves first, so the tick already sees the new time.
            Now += TMainConnection::TimerInterval;
            Connection.TimerTick();
        }
    }

    // Both values are needed for a login: a user name alone only connects.
    void LogIn()
    {
        Connection.SetUserName("trader");
        Connection.SetPassword("secret");
    }

    TClock::time_point Now{};
    std::vector<std::string> Statuses;
    // Declared last so that the clock and the status list exist before the connection may call
    // back, and outlive it at the end.
    TMainConnection Connection;
};

// Something has to follow the prefix, but what it is goes unchecked.
bool IsWorkingStatus(const std::string &text)
{
    const std::string prefix = "Working:  ";
    return text.size() > prefix.size() && text.starts_with(prefix);
}

// Lets the event loop run for a while, so that something that is not to happen would have had
// its chance.
void Settle()
{
    QTest::qWait(300);
}

} // namespace

class tst_MainConnection : public QObject
{
    Q_OBJECT

private slots:
    void theProgramsInstanceStartsWithTheBuiltInAddress()
    {
        TMainConnection &instance = TMainConnection::GetInstance();
        QCOMPARE(&TMainConnection::GetInstance(), &instance);
        QCOMPARE(instance.ServerAddress(), "localhost:9338");
        QCOMPARE(instance.Conversation(), nullptr);
        QCOMPARE(instance.StatusText(), "");
    }

    void aNewConversationLogsInSubscribesAndThenPings()
    {
        AlertServerProcess server({"--user", "trader", "--password", "secret"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        Session session(server);
        // Both credentials in one turn reset twice, but the wake-ups merge into one conversation.
        session.LogIn();
        // The login's answer brings the session id, so once it is there the round trip is over.
        QTRY_VERIFY(!session.Connection.SessionId().empty());
        QCOMPARE(server.Connections(), 1);
        std::vector<AlertServerProcess::Request> requests = server.Requests(1);
        QCOMPARE(Commands(requests),
                 (std::vector<std::string>{"login", "listen_for_alerts", "add_alert_category"}));
        QCOMPARE(requests[0].MessageId, 1);
        QCOMPARE(requests[0].Value("username"), "trader");
        QCOMPARE(requests[0].Value("session_id"), "");
        QCOMPARE(requests[1].MessageId, 8);
        QCOMPARE(requests[2].MessageId, 0);
        QCOMPARE(requests[2].Value("category"), "PRAVEL-main");

        // The first ping is due 4.5 s after the conversation was made, on the first tick later
        // than that. At 4.5 s exactly no ping may leave: a request sent after that tick comes
        // first, and the conversation keeps the order of its requests.
        session.Tick(9);
        session.Connection.SendRequest(MakeMessageToServer("command", "after_exactly_4.5_s"), {});
        QTRY_COMPARE(server.Requests(1).size(), 4u);
        // TimerTick() is called directly, as Tick() would add another half second and miss the
        // first moment a ping is due, just past 4.5 s.
        session.Now += 1ms;
        session.Connection.TimerTick();
        QTRY_VERIFY(IsWorkingStatus(session.Connection.StatusText()));
        requests = server.Requests(1);
        QCOMPARE(Commands(requests),
                 (std::vector<std::string>{"login", "listen_for_alerts", "add_alert_category",
                                           "after_exactly_4.5_s", "ping"}));
        QCOMPARE(requests[4].MessageId, 7);
        QCOMPARE(requests[4].Value("response"), "1");
        // One entry means that the answered ping changed the status once, and the login and
        // subscriptions not at all.
        QCOMPARE(session.Statuses, std::vector<std::string>{session.Connection.StatusText()});
        QCOMPARE(session.Connection.TicksSinceResponse(), 0);
        QCOMPARE(server.Connections(), 1);
    }

    void anEndedConversationIsReplacedOnTheNextTickAndLogsInWithTheSessionId()
    {
        AlertServerProcess server({"--close-after", "1"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        Session session(server);
        session.LogIn();
        for (int connection = 1; connection <= 3; ++connection) {
            // The conversation is made on a later turn of the event loop, so it may still be null
            // at first.
            QTRY_VERIFY(session.Connection.Conversation() &&
                        session.Connection.Conversation()->State() == TState::Closed);
            QCOMPARE(server.Connections(), connection);
            // No back-off: one tick, and the next conversation is on its way.
            session.Tick();
            QTRY_COMPARE(server.Connections(), connection + 1);
            QTRY_COMPARE(server.Requests(connection + 1).size(), 3u);
            // Record number connection - 1, counting from 0, is the login answer on the
            // conversation that just ended, one response being recorded for each. The next login
            // has to send that id back.
            const std::string answer = server.Records("response")
                                           .at(std::size_t(connection - 1))["body"]
                                           .toString()
                                           .toStdString();
            QCOMPARE("SESSION ID\r\n" + server.Requests(connection + 1)[0].Value("session_id"),
                     answer);
        }
        QVERIFY(!session.Connection.SessionId().empty());
        // Four conversations have been made by now. Reset forgets the session id at once and
        // brings the fifth without a tick, and its login starts afresh.
        session.Connection.Reset();
        QCOMPARE(session.Connection.SessionId(), "");
        QTRY_COMPARE(server.Connections(), 5);
        QTRY_COMPARE(server.Requests(5).size(), 3u);
        QCOMPARE(server.Requests(5)[0].Value("session_id"), "");
    }

    void stopHaltsPingsAndReconnectingUntilTheNextCredentialCall_data()
    {
        QTest::addColumn<bool>("byReset");
        QTest::newRow("Reset") << true;
        QTest::newRow("the same password again") << false;
    }

    // A server STOP outlasts the conversation it came on: ticks do not revive the connection, but
    // a Reset or a credential call does. Setting the same password counts here because the
    // connection is stopped; while it is running, the same value does nothing.
    void stopHaltsPingsAndReconnectingUntilTheNextCredentialCall()
    {
        QFETCH(bool, byReset);
        // Only the first connection misbehaves, so the second can log in normally.
        AlertServerProcess server(
            {"--stop-login", "Account suspended", "--faulty-connections", "1"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        Session session(server);
        // A failing status listener changes nothing.
        session.Connection.OnStatusChange = [&session] {
            // Recorded before the throw, so the list shows that the listener is still called for
            // the second change after having thrown on the first.
            session.Statuses.push_back(session.Connection.StatusText());
            throw Exception("status line gone");
        };
        session.LogIn();
        QTRY_COMPARE(session.Connection.StatusText(), "Account suspended");
        QVERIFY(session.Connection.Stopped());
        // The server closes after its STOP; the ended conversation is dropped and not rebuilt,
        // and nothing is pinged.
        QTRY_VERIFY(session.Connection.Conversation()->State() == TState::Closed);
        // Thirty ticks are 15 s, past both the first ping at 4.5 s and the watchdog's 25 ticks, so
        // either would have acted by now.
        session.Tick(30);
        QCOMPARE(session.Connection.Conversation(), nullptr);
        Settle();
        QCOMPARE(server.Connections(), 1);
        QCOMPARE(Commands(server.Requests()),
                 (std::vector<std::string>{"login", "listen_for_alerts", "add_alert_category"}));

        if (byReset)
            session.Connection.Reset();
        else
            session.Connection.SetPassword("secret");
        QVERIFY(!session.Connection.Stopped());
        QCOMPARE(session.Connection.StatusText(), "");
        QCOMPARE(session.Statuses, (std::vector<std::string>{"Account suspended", ""}));
        QTRY_VERIFY(!session.Connection.SessionId().empty());
        QCOMPARE(server.Connections(), 2);
        QCOMPARE(server.Requests(2)[0].Command(), "login");
    }

    // Without answers the tick count rises by one a tick; 24 is still tolerated, and the 25th,
    // after 12.5 s, drops the conversation and makes another.
    void theWatchdogRebuildsAQuietConversationOnThe25thTick()
    {
        AlertServerProcess server({"--ignore-pings", "--faulty-connections", "1"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        Session session(server);
        session.LogIn();
        QTRY_VERIFY(!session.Connection.SessionId().empty());
        const TTalkWithServer *quiet = session.Connection.Conversation();

        // The clock stands at 12 s after these. A ping needs more than 4.5 s since the last, so
        // one leaves on tick 10 at 5 s and one on tick 20 at 10 s, which makes the two pings
        // expected below.
        session.Tick(24);
        QCOMPARE(session.Connection.TicksSinceResponse(), 24);
        QCOMPARE(session.Connection.Conversation(), quiet);
        QTRY_COMPARE(Commands(server.Requests(1)),
                     (std::vector<std::string>{"login", "listen_for_alerts", "add_alert_category",
                                               "ping", "ping"}));
        QCOMPARE(session.Connection.StatusText(), "");

        // Status and count are checked without waiting, so both have to change inside the tick
        // itself.
        session.Tick();
        // The ping still waiting failed with the dropped conversation.
        QVERIFY(IsWorkingStatus(session.Connection.StatusText()));
        QCOMPARE(session.Connection.TicksSinceResponse(), 0);
        QTRY_COMPARE(server.Connections(), 2);
        // The new conversation logs in before its first ping, which the server now answers.
        session.Now += TMainConnection::PingInterval;
        session.Tick();
        // No event loop has run since the tick, so the answer cannot be in yet and the count is 1.
        QCOMPARE(session.Connection.TicksSinceResponse(), 1);
        QTRY_COMPARE(
            Commands(server.Requests(2)),
            (std::vector<std::string>{"login", "listen_for_alerts", "add_alert_category", "ping"}));
        QTRY_COMPARE(session.Connection.TicksSinceResponse(), 0);
        // Three answers in all: a login on each connection and the ping on the second; the ignored
        // pings left none.
        QCOMPARE(server.Records("response").size(), 3u);
    }

    void aUserNameAloneConnectsWithoutLoggingIn()
    {
        AlertServerProcess server;
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        Session session(server);
        session.Connection.SetUserName("trader");
        QTRY_VERIFY(session.Connection.Conversation() &&
                    session.Connection.Conversation()->State() == TState::Connected);
        // Thirty ticks would bring pings and a rebuild after a login; without one neither happens
        // and the connection stays.
        session.Tick(30);
        Settle();
        QCOMPARE(server.Connections(), 1);
        QVERIFY(server.Requests().empty());

        session.Connection.SetPassword("secret");
        QTRY_VERIFY(!session.Connection.SessionId().empty());
        QCOMPARE(server.Connections(), 2);
        QCOMPARE(server.Requests(2).size(), 3u);
        // The stored values again, not stopped: nothing happens.
        const TTalkWithServer *current = session.Connection.Conversation();
        session.Connection.SetUserName("trader");
        session.Connection.SetPassword("secret");
        Settle();
        QCOMPARE(session.Connection.Conversation(), current);
        QCOMPARE(server.Connections(), 2);
    }

    void statusTimeFormatHasNoZone_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zone at the end") << "h:mm:ss AP t"
                                         << "h:mm:ss AP";
        QTest::newRow("24 hours with zone") << "HH:mm:ss t"
                                            << "HH:mm:ss";
        QTest::newRow("zone first") << "t HH:mm:ss"
                                    << "HH:mm:ss";
        QTest::newRow("long zone name") << "HH:mm:ss tttt"
                                        << "HH:mm:ss";
        QTest::newRow("quoted t stays") << "HH 'at' mm t"
                                        << "HH 'at' mm";
        // The doubled quote stands for a quote character inside the quoted part and does not end
        // it, so the t after it is text and not a zone.
        QTest::newRow("escaped quote inside quotes") << "HH 'o''t' mm t"
                                                     << "HH 'o''t' mm";
        QTest::newRow("no zone at all") << "HH:mm:ss"
                                        << "HH:mm:ss";
    }

    // Removing the zone takes the space beside it too, before or after; quoted letters are left
    // alone.
    void statusTimeFormatHasNoZone()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(TimeFormatWithoutZone(format), expected);
    }

    // -1 stands for a missing or unreadable number. A number with no window, such as 9, is still
    // reported as it is; %33 is the escape for the digit 3.
    void eachAlertGoesToTheWindowItNamesAlone_data()
    {
        QTest::addColumn<QByteArray>("fieldLine");
        QTest::addColumn<int>("windowId"); // as every listener hears it
        QTest::newRow("window 3") << QByteArray("w_id=3&symbol=A") << 3;
        QTest::newRow("window 5") << QByteArray("symbol=A&w_id=5") << 5;
        QTest::newRow("number in an escape") << QByteArray("w_id=%33&symbol=A") << 3;
        QTest::newRow("repeated number: the last") << QByteArray("w_id=5&w_id=3") << 3;
        QTest::newRow("no number") << QByteArray("symbol=A") << -1;
        QTest::newRow("no such window") << QByteArray("w_id=9&symbol=A") << 9;
        QTest::newRow("not a number") << QByteArray("w_id=x3&symbol=A") << -1;
    }

    // The connection reads the number once and hands the text to that window's listeners only,
    // and to those of every alert; a listener goes with its receiver.
    void eachAlertGoesToTheWindowItNamesAlone()
    {
        QFETCH(QByteArray, fieldLine);
        QFETCH(int, windowId);
        TMainConnection connection(
            TMainConnection::TOptions{"", &TMainConnection::TClock::now, false});
        const std::string text = "PRAVEL-main\r\n" + fieldLine.toStdString();
        std::map<int, std::vector<std::string>> heard;
        std::vector<int> everyHeard;
        std::vector<std::unique_ptr<QObject>> windows;
        for (int id = 1; id <= 8; ++id) {
            windows.push_back(std::make_unique<QObject>());
            connection.RouteAlerts(id, *windows.back(), [&heard, id](const TAlertEntry &entry) {
                QCOMPARE(entry.WindowId, id);
                heard[id].push_back(std::string(entry.Text));
            });
        }
        // A window that went hears nothing, even when it goes while an alert is handed out.
        auto gone = std::make_unique<QObject>();
        auto goingMeanwhile = std::make_unique<QObject>();
        connection.RouteAlerts(3, *gone, [](const TAlertEntry &) { QFAIL("window gone"); });
        // The routes of goingMeanwhile must then stay silent, which also requires that listeners
        // of every alert are called before those of the window.
        connection.AddAlertCallback(connection, [&](const TAlertEntry &entry) {
            everyHeard.push_back(entry.WindowId);
            QCOMPARE(entry.Text, text);
            goingMeanwhile.reset();
        });
        // These are all the window numbers that the data rows produce, so each row has a route
        // whose receiver goes during the handout.
        for (int id : {3, 5, -1, 9})
            connection.RouteAlerts(id, *goingMeanwhile,
                                   [](const TAlertEntry &) { QFAIL("window gone"); });
        gone.reset();

        connection.AlertsArrived(true, text, TMessageToServer());
        QCOMPARE(everyHeard, std::vector<int>{windowId});
        for (int id = 1; id <= 8; ++id)
            QCOMPARE(heard[id],
                     id == windowId ? std::vector<std::string>{text} : std::vector<std::string>());
        // A registration, which drops the routes of the receivers that went, leaves the others.
        connection.RouteAlerts(windowId, connection, [](const TAlertEntry &) {});
        connection.AlertsArrived(true, text, TMessageToServer());
        QCOMPARE(everyHeard, (std::vector<int>{windowId, windowId}));
        if (windowId >= 1 && windowId <= 8)
            QCOMPARE(heard[windowId].size(), std::size_t(2));
    }

    void alertsReachEveryListenerWhateverAnotherRaises()
    {
        const std::vector<std::string> lines = {
            "w_id=2&symbol=NVDA&last=131.5", "w_id=4&symbol=AMD&action=delete", "w_id=7&symbol=KO"};
        QTemporaryDir directory;
        const QString replay = directory.filePath("alerts.txt");
        QVERIFY(WriteLines(replay, lines));
        AlertServerProcess server({"--replay", replay, "--rate", "1000"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));

        // Declared before the session because its listeners hold references to them.
        std::vector<std::string> first, late, third;
        int raising = 0;
        Session session(server);
        TMainConnection &connection = session.Connection;
        connection.AddAlertCallback(
            connection, [&first](const TAlertEntry &entry) { first.emplace_back(entry.Text); });
        connection.AddAlertCallback(connection, [&](const TAlertEntry &) {
            // A listener registered while an alert is handed out hears only later alerts.
            if (++raising == 1)
                connection.AddAlertCallback(connection, [&late](const TAlertEntry &entry) {
                    late.emplace_back(entry.Text);
                });
            // Thrown after the registration, so the first alert both adds a listener and fails;
            // neither may keep the alert from the third listener.
            throw Exception("broken window");
        });
        connection.AddAlertCallback(
            connection, [&third](const TAlertEntry &entry) { third.emplace_back(entry.Text); });
        // A failed delivery, marked by false, reaches no listener, not even the one that raises.
        connection.AlertsArrived(false, "PRAVEL-main\r\nw_id=1", TMessageToServer());
        QVERIFY(first.empty());
        QCOMPARE(raising, 0);

        session.LogIn();
        // The third listener is registered after the raising one, so once it has all the lines the
        // two before it have been called for them too.
        QTRY_COMPARE(third.size(), lines.size());
        std::vector<std::string> expected;
        for (const std::string &line : lines)
            expected.push_back("PRAVEL-main\r\n" + line);
        QCOMPARE(first, expected);
        QCOMPARE(third, expected);
        QCOMPARE(raising, 3);
        // Registered during the first alert, this listener misses that one and hears the other
        // two.
        QCOMPARE(late, std::vector<std::string>(expected.begin() + 1, expected.end()));
        // A replay played once is recorded as ended, with the number of alerts it sent.
        QTRY_COMPARE(server.Records("feed_end").size(), std::size_t(1));
        QCOMPARE(server.Records("feed_end").front().value("sent").toInt(), int(lines.size()));
    }
};

QTEST_GUILESS_MAIN(tst_MainConnection)
#include "tst_MainConnection.moc"
