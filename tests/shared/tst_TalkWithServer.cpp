/*
 * Drives TTalkWithServer from outside, mostly against an alert server process started by the test
 * and in some cases through a proxy, and checks ids, answers, failures and the bytes handed to the
 * transport. The usual course is to queue requests, call Connect, and let QTRY_COMPARE run the
 * event loop until answers or a state change arrive. Recorder copies callback arguments into
 * vectors, which the test bodies then compare with what the server process says it received.
 * ObservedConversation slips a recording wrapper between conversation and transport when the
 * connection is created. Destroying a conversation calls callbacks that are still waiting, so
 * whatever they write to has to be declared before the conversation.
 */
#include "AlertServerProcess.h"
#include "LoopbackHostLookup.h"
#include "ProxyServer.h"
#include "TestSupport.h"
#include "shared/transport/SocketServerConnection.h"
#include "shared/wire/TalkWithServer.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using TState = TTalkWithServer::TState;

// One callback invocation, held by value so it can be examined long after the callback has
// returned.
struct Call
{
    bool Success;
    std::string Response;
    TMessageToServer Request;
};

// The returned callback keeps a reference to the vector, not a copy. The vector must outlive the
// conversation, whose destruction can still append failures; declaring the vector first gives that
// order, because locals are destroyed in reverse.
TResponseCallback Recorder(std::vector<Call> &calls)
{
    return [&calls](bool success, const std::string &response, const TMessageToServer &request) {
        calls.push_back({success, response, request});
    };
}

// The tests send this with the second argument true, which keeps the callback registered after its
// answer. The same callback is therefore called again with a failure when the conversation ends,
// which is why some tests look at login.back() or expect two entries.
TMessageToServer Login()
{
    return MakeMessageToServer("command", "login", "username", "trader", "password", "secret",
                               "session_id", "");
}

// The character '1' reaches the server as the text "1", which talksWithTheServer checks on the
// server's side.
TMessageToServer Ping()
{
    return MakeMessageToServer("command", "ping", "response", '1');
}

// Stands between a conversation and its real transport and keeps every Send.
class SendRecordingTransport : public TGenericServerConnection
{
public:
    // Initialisation order matters: the base reads inner->Settings() first, and only then is inner
    // moved into m_inner. The handlers set on the inner transport capture this, so the inner
    // transport must not outlive the wrapper.
    SendRecordingTransport(std::unique_ptr<TGenericServerConnection> inner,
                           std::vector<std::string> &sends)
        : TGenericServerConnection(inner->Settings()), m_inner(std::move(inner)), m_sends(sends)
    {
        // The reason for the closure is copied before the event is passed on, so a handler that
        // reads ErrorText or Failure from this wrapper finds the inner transport's values and not
        // stale ones.
        m_inner->OnSessionClosed = [this](TGenericServerConnection *sender) {
            ErrorText = sender->ErrorText;
            Failure = sender->Failure;
            Fire(OnSessionClosed);
        };
        m_inner->OnSessionConnected = [this](TGenericServerConnection *) {
            Fire(OnSessionConnected);
        };
        m_inner->OnDataAvailable = [this](TGenericServerConnection *) { Fire(OnDataAvailable); };
    }
    // The inner transport goes first, while the wrapper is still whole: its destructor may report
    // a closure, and the handler installed above then writes to this object and fires its event.
    ~SendRecordingTransport() override { m_inner.reset(); }

    // A failure found during the call itself may come without any event, so the error fields are
    // copied here as well, whether or not the attempt started.
    bool Connect() override
    {
        const bool started = m_inner->Connect();
        ErrorText = m_inner->ErrorText;
        Failure = m_inner->Failure;
        return started;
    }
    // One entry is made per call, whatever its size. The length of m_sends thus tells how many
    // separate writes the conversation made, which is how the tests prove that requests were
    // batched.
    void Send(const std::string &data) override
    {
        m_sends.push_back(data);
        m_inner->Send(data);
    }
    void Close() override { m_inner->Close(); }
    void Receive(std::string &data) override { m_inner->Receive(data); }

private:
    std::unique_ptr<TGenericServerConnection> m_inner;
    std::vector<std::string> &m_sends;
};

// A conversation whose transport the test can see: the host and port it was made for, and what
// was handed to its Send.
class ObservedConversation : public TTalkWithServer
{
public:
    std::string Host;
    quint16 Port = 0;
    std::vector<std::string> Sends;

protected:
    // Lets the base class build the real transport, notes where it points, then returns it
    // wrapped. Host and Port are filled for a plain socket transport; with another kind, or when
    // the address is refused beforehand, they keep their initial values.
    std::unique_ptr<TGenericServerConnection> CreateServerConnection() override
    {
        std::unique_ptr<TGenericServerConnection> made = TTalkWithServer::CreateServerConnection();
        if (dynamic_cast<TSocketServerConnection *>(made.get())) {
            Host = made->Settings().ServerHost;
            Port = made->Settings().ServerPort;
        }
        // The settings have to be read before this line, because the move leaves made empty.
        return std::make_unique<SendRecordingTransport>(std::move(made), Sends);
    }
};

// Points a conversation at the server by tunnel URL or by plain address. It has to run before
// Connect, and the tunnel argument must match the one the server process was constructed with.
void Aim(TTalkWithServer &conversation, const AlertServerProcess &server, bool tunnel)
{
    if (tunnel) {
        conversation.Settings.UseHttpTunnel = true;
        conversation.Settings.HttpTunnelUrl = server.TunnelUrl();
        conversation.Settings.SendTimeout = std::chrono::seconds(10);
    } else {
        conversation.ServerAddress = server.Address();
    }
}

// The ids in the order of the given requests. A request sent without a callback shows up here as
// 0.
std::vector<int> MessageIds(const std::vector<AlertServerProcess::Request> &requests)
{
    std::vector<int> ids;
    for (const AlertServerProcess::Request &request : requests)
        ids.push_back(request.MessageId);
    return ids;
}

// The bare prefix is not enough: it is 12 characters long, so an answer needs at least 13, meaning
// that some session id must follow the line break.
bool IsSessionAnswer(const std::string &response)
{
    const std::string prefix = "SESSION ID\r\n";
    return response.size() > prefix.size() && response.starts_with(prefix);
}

} // namespace

// QTest's data columns and QFETCH store values through Qt's metatype system. These declarations
// belong outside any namespace and must come before the first addColumn or QFETCH that uses the
// types.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TMessageToServer)
Q_DECLARE_METATYPE(TConnectionFailure)

class tst_TalkWithServer : public QObject
{
    Q_OBJECT

    LoopbackHostLookup m_lookup;

private slots:
    void talksWithTheServer_data()
    {
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("httpProxy");
        QTest::newRow("TCP") << false << false;
        QTest::newRow("HTTP tunnel") << true << false;
        // The tunnel's HTTP/1.0 requests as a real proxy passes them on, credentials and all.
        QTest::newRow("HTTP tunnel through an HTTP proxy") << true << true;
    }

    // Follows one conversation from requests queued before Connect, through login, three replayed
    // alerts and a ping, to two more pings on the open connection, and compares both ends.
    void talksWithTheServer()
    {
        QFETCH(bool, tunnel);
        QFETCH(bool, httpProxy);
        const std::vector<std::string> alerts = {"w_id=1&symbol=AAPL&last=187.2",
                                                 "w_id=3&symbol=MSFT&action=add&dist_from_bb=-1.5",
                                                 "w_id=8&symbol=F"};
        QTemporaryDir directory;
        const QString replay = directory.filePath("alerts.txt");
        QVERIFY(WriteLines(replay, alerts));
        AlertServerProcess started({"--replay", replay, "--rate", "1000"}, tunnel);
        QVERIFY2(started.Start(), qPrintable(started.ErrorString()));

        std::vector<Call> login, listen, ping, more;
        ObservedConversation conversation;
        Aim(conversation, started, tunnel);
        // Constructed for all rows but started just for the proxy row; the other rows leave the
        // proxy settings untouched.
        ProxyServer proxy(ProxyServer::Kind::TinyProxy, "trader", "s3cret");
        if (httpProxy) {
            QVERIFY2(proxy.Start(), qPrintable(proxy.ErrorString()));
            conversation.Settings.Proxy = "127.0.0.1";
            conversation.Settings.ProxyPort = proxy.Port();
            conversation.Settings.ProxyUsername = "trader";
            conversation.Settings.ProxyPassword = "s3cret";
        }
        // ErrorMessage follows the progress of the conversation: one text before Connect, another
        // while connecting, a third once connected. It names the reason that would apply if the
        // conversation ended at that point.
        QCOMPARE(conversation.ErrorMessage(), "Unable to connect to server.");
        const TRequestHandle loginHandle = conversation.SendRequest(Login(), true, Recorder(login));
        const TRequestHandle listenHandle = conversation.SendRequest(
            MakeMessageToServer("command", "listen_for_alerts"), true, Recorder(listen));
        const TRequestHandle categoryHandle = conversation.SendRequest(
            MakeMessageToServer("command", "add_alert_category", "category", "PRAVEL-main"), false);
        const TRequestHandle pingHandle = conversation.SendRequest(Ping(), false, Recorder(ping));
        // The first request takes slot 1 of a new table of eight, and later ones take the highest
        // free slot: listen gets 8, ping gets 7. The category request has no callback, so it uses
        // no slot and returns a default handle.
        QCOMPARE(loginHandle.MessageId, 1);
        QCOMPARE(listenHandle.MessageId, 8);
        QCOMPARE(categoryHandle, TRequestHandle());
        QCOMPARE(pingHandle.MessageId, 7);
        // Message ids are reused and do not rise, but cookies grow with each handle given out, so
        // they show which request is the newer one.
        QVERIFY(loginHandle.Cookie < listenHandle.Cookie &&
                listenHandle.Cookie < pingHandle.Cookie);

        conversation.Connect();
        QCOMPARE(conversation.ErrorMessage(), "Error in server connection.");
        QTRY_COMPARE(conversation.State(), TState::Connected);
        QCOMPARE(conversation.ErrorMessage(), "Unexpected disconnect from server.");

        QTRY_COMPARE(listen.size(), alerts.size());
        for (std::size_t i = 0; i < alerts.size(); ++i) {
            QVERIFY(listen[i].Success);
            // An alert arrives as its category, a line break and the replayed line, for example
            // "PRAVEL-main\r\nw_id=8&symbol=F". The category is the one sent with
            // add_alert_category above.
            QCOMPARE(listen[i].Response, "PRAVEL-main\r\n" + alerts[i]);
            QCOMPARE(listen[i].Request, MakeMessageToServer("command", "listen_for_alerts"));
        }
        // No waiting is needed here: login was sent before listen_for_alerts, and the server
        // answers in order, so its answer came before the alerts. A size of 1 also shows that the
        // alerts did not reach the login callback.
        QCOMPARE(login.size(), 1u);
        QVERIFY2(IsSessionAnswer(login[0].Response), login[0].Response.c_str());
        QTRY_COMPARE(ping.size(), 1u);
        QVERIFY(ping[0].Success);
        QCOMPARE(ping[0].Request, Ping());

        // Everything written before the connection went out in one piece, behind the preamble.
        QCOMPARE(conversation.Sends.size(), 1u);
        QVERIFY(conversation.Sends[0].starts_with(ServerPreamble));
        const std::vector<AlertServerProcess::Request> requests = started.Requests(1);
        QCOMPARE(Commands(requests), (std::vector<std::string>{"login", "listen_for_alerts",
                                                               "add_alert_category", "ping"}));
        // Sending order, not slot order. The 0 belongs to add_alert_category, whose missing
        // callback leaves nothing for an answer to be matched with.
        QCOMPARE(MessageIds(requests), (std::vector<int>{1, 8, 0, 7}));
        QCOMPARE(requests[0].Value("username"), "trader");
        QCOMPARE(requests[2].Value("category"), "PRAVEL-main");
        QCOMPARE(requests[3].Value("response"), "1");
        // The full URL in the request line is the form used towards a proxy, so finding it in the
        // proxy's log proves that the tunnel's GET and POST really passed through it and did not
        // go straight to the server.
        if (httpProxy) {
            const QString log = proxy.Log();
            QVERIFY2(
                log.contains(QString::fromStdString("GET " + started.TunnelUrl() + " HTTP/1.0")),
                qPrintable(log));
            QVERIFY2(log.contains(QRegularExpression("POST http://\\S+ HTTP/1.0")),
                     qPrintable(log));
        }

        // Requests of one turn share one sync flush and one Send.
        conversation.SendRequest(Ping(), false, Recorder(more));
        conversation.SendRequest(Ping(), false, Recorder(more));
        QTRY_COMPARE(more.size(), 2u);
        // One Send from connecting plus one for both pings makes 2; a Send per ping would make 3.
        QCOMPARE(conversation.Sends.size(), 2u);
    }

    // Pins the order in which slots are given out as the request table grows from nothing to 8 and
    // then to 16 slots.
    void messageIdsCountDownFromTheTopOfEachNewTableHalf()
    {
        AlertServerProcess server;
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        std::vector<Call> calls;
        TTalkWithServer conversation;
        conversation.ServerAddress = server.Address();
        conversation.Connect();
        QTRY_COMPARE(conversation.State(), TState::Connected);

        std::vector<int> ids;
        // The loop never returns to the event loop, so no answer can free a slot in between and
        // the ids show pure allocation order.
        for (int i = 0; i < 9; ++i)
            ids.push_back(conversation.SendRequest(Ping(), false, Recorder(calls)).MessageId);
        // Growing hands out the first slot of the new part, then the free ones from the top down.
        // The empty table grows to 8 and gives 1, then 8 down to 2; the ninth request finds it
        // full, doubles it to 16 and gets 9.
        QCOMPARE(ids, (std::vector<int>{1, 8, 7, 6, 5, 4, 3, 2, 9}));
        QCOMPARE(conversation.RequestTableSize(), 16u);
        // Without a callback no slot is taken, so this request gets a default handle and appears
        // as the final 0 in the ids the server saw.
        QCOMPARE(conversation.SendRequest(Ping(), false), TRequestHandle());

        QTRY_COMPARE(calls.size(), 9u);
        for (const Call &call : calls)
            QVERIFY(call.Success);
        const std::vector<AlertServerProcess::Request> requests = server.Requests(1);
        QCOMPARE(MessageIds(requests), (std::vector<int>{1, 8, 7, 6, 5, 4, 3, 2, 9, 0}));
        for (const AlertServerProcess::Request &request : requests)
            QCOMPARE(request.Pairs, Ping());
        // Every slot was freed by its answer; the highest free one is taken first.
        QCOMPARE(conversation.SendRequest(Ping(), false, Recorder(calls)).MessageId, 16);
        // The table keeps its size after its slots are freed; it does not shrink back.
        QCOMPARE(conversation.RequestTableSize(), 16u);
    }

    // A slot has to be released before its callback runs, so that a request sent from inside the
    // callback can use it again.
    void aCallbackMayTakeTheSlotItsAnswerFreed()
    {
        AlertServerProcess server;
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        TRequestHandle first, second;
        std::vector<Call> secondCalls;
        TTalkWithServer conversation;
        conversation.ServerAddress = server.Address();
        const auto listen = MakeMessageToServer("command", "listen_for_alerts");
        QCOMPARE(conversation.SendRequest(Login(), true, [](bool, auto &, auto &) {}).MessageId, 1);
        // These requests are kept, so they hold slots 8, 7 and 6 for good, and login holds 1. The
        // ping that follows must take 5, with 4, 3 and 2 still free below it.
        for (const int id : {8, 7, 6})
            QCOMPARE(conversation.SendRequest(listen, true, [](bool, auto &, auto &) {}).MessageId,
                     id);
        first = conversation.SendRequest(Ping(), false, [&](bool, auto &, auto &) {
            second = conversation.SendRequest(Ping(), false, Recorder(secondCalls));
        });
        QCOMPARE(first.MessageId, 5);
        conversation.Connect();
        QTRY_COMPARE(secondCalls.size(), 1u);
        // Were the slot freed after the callback returned, the inner ping would get 4, the next
        // free one. The higher cookie proves that this is a new request in the same slot.
        QCOMPARE(second.MessageId, 5);
        QVERIFY(second.Cookie > first.Cookie);
        QVERIFY(secondCalls[0].Success);
    }

    void cancellingTouchesOnlyTheRequestOfTheHandle()
    {
        AlertServerProcess server;
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        // Declared outside the block so that the handle outlives its conversation and can be tried
        // on another one later.
        TRequestHandle old;
        {
            TTalkWithServer earlier;
            old = earlier.SendRequest(Ping(), false, [](bool, auto &, auto &) {});
        }
        std::vector<Call> first, cancelled, third, last;
        TTalkWithServer conversation;
        conversation.ServerAddress = server.Address();
        const TRequestHandle firstHandle = conversation.SendRequest(Ping(), false, Recorder(first));
        // Slot 1 again, in a new conversation; the cookies tell the two apart.
        QCOMPARE(firstHandle.MessageId, old.MessageId);
        QVERIFY(firstHandle.Cookie > old.Cookie);
        conversation.CancelCallback(old);
        // Right slot, wrong cookie: cancelling must compare both parts of the handle. Either of
        // these two calls would silence the first ping if the id alone decided.
        conversation.CancelCallback(TRequestHandle{firstHandle.MessageId, firstHandle.Cookie + 1});
        const TRequestHandle cancelledHandle =
            conversation.SendRequest(Ping(), false, Recorder(cancelled));
        QCOMPARE(cancelledHandle.MessageId, 8);
        conversation.CancelCallback(cancelledHandle);
        conversation.SendRequest(Ping(), false, Recorder(third));
        conversation.Connect();

        // The server answers in order, so the cancelled ping's answer has come too: it called
        // nothing and freed its slot, the highest free one again.
        QTRY_COMPARE(third.size(), 1u);
        QCOMPARE(first.size(), 1u);
        QVERIFY(first[0].Success);
        QVERIFY(cancelled.empty());
        // All three slots, 1, 8 and 7, are free by now, so the highest, 8, is given out again. The
        // answer must go to the new callback and not wake the cancelled one that held the slot
        // before.
        QCOMPARE(conversation.SendRequest(Ping(), false, Recorder(last)).MessageId, 8);
        QTRY_COMPARE(last.size(), 1u);
        QVERIFY(cancelled.empty());
    }

    void shutdownFailsEveryWaitingCallbackInSlotOrder()
    {
        // With pings ignored, the ping's callback is sure to be still waiting when the
        // conversation is destroyed.
        AlertServerProcess server({"--ignore-pings"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        std::vector<std::string> order;
        std::vector<Call> observed;
        int closed = 0;
        // Held by pointer so that the test can destroy it at a chosen moment and still examine
        // what its callbacks wrote.
        auto conversation = std::make_unique<TTalkWithServer>();
        conversation->ServerAddress = server.Address();
        conversation->OnResponse = Recorder(observed);
        conversation->OnClosed = [&] { ++closed; };
        // Builds a callback that logs its name and outcome. A failure carrying a response would be
        // logged as "ping failed with text", so comparing the order list also checks that failures
        // come with an empty response.
        const auto note = [&order](const std::string &name) {
            return [&order, name](bool success, const std::string &response, auto &) {
                order.push_back(name + (success ? " ok" : " failed") +
                                (success || response.empty() ? "" : " with text"));
            };
        };
        conversation->SendRequest(Login(), true, note("login"));
        conversation->SendRequest(MakeMessageToServer("command", "listen_for_alerts"), true,
                                  note("listen"));
        conversation->SendRequest(Ping(), false, note("ping"));
        conversation->Connect();
        QTRY_COMPARE(order.size(), 1u);
        // Waits until the server has all three requests, so the shutdown meets requests that were
        // really sent and not ones still queued.
        QTRY_COMPARE(server.Requests(1).size(), 3u);

        conversation.reset();
        // Slot order: login (1), ping (7), listen (8); the observer sees only the request that
        // was not kept.
        QCOMPARE(order, (std::vector<std::string>{"login ok", "login failed", "ping failed",
                                                  "listen failed"}));
        // One entry is the login answer, the other the failed ping. Login and listen were kept, so
        // their failures at shutdown reach their own callbacks but not OnResponse.
        QCOMPARE(observed.size(), 2u);
        QVERIFY(observed[0].Success);
        QVERIFY(!observed[1].Success);
        QCOMPARE(observed[1].Request, Ping());
        QCOMPARE(observed[1].Response, "");
        // Once by the destruction, once more when the transport's destructor reports the
        // closure.
        QCOMPARE(closed, 2);
    }

    // Rows with closeFirst false are refused for their content, in a conversation that never
    // connected; the last row sends a good message to a conversation that has already closed.
    void refusedRequestsFailBeforeSendRequestReturns_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<TMessageToServer>("message");
        QTest::newRow("no pairs") << false << TMessageToServer();
        QTest::newRow("only empty keys") << false << MakeMessageToServer("", "x", "", "y");
        QTest::newRow("closed conversation") << true << Ping();
    }

    void refusedRequestsFailBeforeSendRequestReturns()
    {
        QFETCH(bool, closeFirst);
        QFETCH(TMessageToServer, message);
        std::vector<Call> calls, observed;
        TTalkWithServer conversation;
        // Nobody listens there: the attempt is refused and the conversation closes.
        conversation.ServerAddress = "127.0.0.1:" + std::to_string(FreeLoopbackPort());
        if (closeFirst) {
            conversation.Connect();
            QTRY_COMPARE(conversation.State(), TState::Closed);
        }
        conversation.OnResponse = Recorder(observed);
        const TRequestHandle handle = conversation.SendRequest(message, false, Recorder(calls));
        QCOMPARE(handle, TRequestHandle());
        // Checked without running the event loop, so the failure must have been delivered inside
        // SendRequest. A caller has to expect its callback before it even holds the handle.
        QCOMPARE(calls.size(), 1u);
        QVERIFY(!calls[0].Success);
        QCOMPARE(calls[0].Response, "");
        QCOMPARE(calls[0].Request, message);
        QCOMPARE(observed.size(), 1u);
        // Refusal comes before a slot is allocated, so the table was never created.
        QCOMPARE(conversation.RequestTableSize(), 0u);
    }

    // FREE and SERVER in the address column are placeholders that the test replaces with an unused
    // port or the running server's address. closedAtOnce marks rows whose setting is rejected
    // within Connect itself, before any network event.
    void errorMessageTellsWhyTheConversationEnded_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("closedAtOnce");
        QTest::addColumn<std::string>("whenClosed");
        QTest::addColumn<TConnectionFailure>("failure");
        QTest::newRow("refused") << "127.0.0.1:FREE" << false
                                 << std::string("Error in server connection.")
                                 << TConnectionFailure::Refused;
        QTest::newRow("unresolvable host")
            << QString(LoopbackHostLookup::NeverResolves) + ":9338" << false
            << std::string("DNS error") << TConnectionFailure::DnsError;
        QTest::newRow("port that is no port")
            << "127.0.0.1:http" << true
            << std::string("TTalkWithServer.Connect, EInvalidConnectionSetting, Server port "
                           "'http' is not a port number")
            << TConnectionFailure::InvalidSetting;
        // Numeric, but above 65535, the highest port number. The message shows it without quotes,
        // unlike a text that is no number.
        QTest::newRow("port out of range")
            << "127.0.0.1:70000" << true
            << std::string("TTalkWithServer.Connect, EInvalidConnectionSetting, Server port "
                           "70000 is not a port number")
            << TConnectionFailure::InvalidSetting;
        QTest::newRow("closed by the server after connecting")
            << "SERVER" << false << std::string("Unexpected disconnect from server.")
            << TConnectionFailure::ClosedByServer;
    }

    void errorMessageTellsWhyTheConversationEnded()
    {
        QFETCH(QString, address);
        QFETCH(bool, closedAtOnce);
        QFETCH(std::string, whenClosed);
        QFETCH(TConnectionFailure, failure);
        // Started for the SERVER row alone; the other rows never need it.
        AlertServerProcess server({"--close-after", "1"});
        std::vector<Call> login;
        TTalkWithServer conversation;
        if (address == "SERVER") {
            QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
            conversation.ServerAddress = server.Address();
        } else {
            address.replace("FREE", QString::number(FreeLoopbackPort()));
            conversation.ServerAddress = address.toStdString();
        }
        conversation.SendRequest(Login(), true, Recorder(login));
        QCOMPARE(conversation.ErrorMessage(), "Unable to connect to server.");
        // Other stands for "no specific reason yet" until the conversation has ended.
        QCOMPARE(conversation.Failure(), TConnectionFailure::Other);
        conversation.Connect();
        if (closedAtOnce) {
            QCOMPARE(conversation.State(), TState::Closed);
            // The waiting login has already failed by the time Connect returns.
            QCOMPARE(login.size(), 1u);
        } else {
            QCOMPARE(conversation.ErrorMessage(), "Error in server connection.");
        }
        QTRY_COMPARE(conversation.State(), TState::Closed);
        QCOMPARE(conversation.ErrorMessage(), whenClosed);
        QCOMPARE(conversation.Failure(), failure);
        // The last entry is checked because the server row may deliver an answer before the
        // closing failure.
        QVERIFY(!login.back().Success);
    }

    // A real proxy that refuses the tunnel's credentials: its status line is the reason the
    // conversation gives, and the debug text says the same.
    void tunnelRefusedByTheProxyEndsWithItsStatusLine()
    {
        AlertServerProcess server({}, true);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        ProxyServer proxy(ProxyServer::Kind::TinyProxy, "trader", "s3cret");
        QVERIFY2(proxy.Start(), qPrintable(proxy.ErrorString()));
        std::vector<Call> login;
        std::vector<std::string> debug;
        TTalkWithServer conversation;
        Aim(conversation, server, true);
        conversation.Settings.Proxy = "127.0.0.1";
        conversation.Settings.ProxyPort = proxy.Port();
        conversation.Settings.ProxyUsername = "trader";
        conversation.Settings.ProxyPassword = "wrong";
        conversation.OnDebug = [&](const std::string &text) { debug.push_back(text); };
        conversation.SendRequest(Login(), true, Recorder(login));
        conversation.Connect();
        QTRY_COMPARE(conversation.State(), TState::Closed);
        // tinyproxy refuses a plain request's wrong credentials with 401, not 407.
        const QString reason = "Tunnel refused: HTTP/1.0 401 Unauthorized";
        QCOMPARE(QString::fromStdString(conversation.ErrorMessage()), reason);
        QCOMPARE(conversation.Failure(), TConnectionFailure::TunnelRefused);
        // The comparison covers the whole list: the reason must be reported as debug text exactly
        // once.
        QCOMPARE(debug, std::vector<std::string>{reason.toStdString()});
        QVERIFY(!login.back().Success);
        // The proxy turned the request away itself, so nothing reached the server behind it.
        QCOMPARE(server.Connections(), 0);
    }

    // A port text that is no port is refused before any transport is made; the message shows
    // where the address was split.
    void serverAddressIsSplitAtTheFirstColon_data()
    {
        QTest::addColumn<std::string>("address");
        QTest::addColumn<std::string>("host");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<std::string>("refusedPortText");
        QTest::newRow("host and port")
            << std::string("alerts.example:1234") << std::string("alerts.example") << quint16(1234)
            << std::string();
        // Without a colon the whole text is the host, and the expected port is the default, 8888.
        QTest::newRow("no colon") << std::string("alerts.example") << std::string("alerts.example")
                                  << quint16(8888) << std::string();
        // Splitting at the first colon gives host "a" and port text "b:c", which the message
        // quotes; splitting at the last one would leave "c".
        QTest::newRow("two colons")
            << std::string("a:b:c") << std::string() << quint16(0) << std::string("b:c");
        QTest::newRow("trailing colon")
            << std::string("alerts.example:") << std::string() << quint16(0) << std::string();
    }

    // Everything is checked right after Connect, without running the event loop, so no name has to
    // resolve and no connection has to succeed. A port of 0 in the data marks a row whose address
    // must be refused.
    void serverAddressIsSplitAtTheFirstColon()
    {
        QFETCH(std::string, address);
        QFETCH(std::string, host);
        QFETCH(quint16, port);
        QFETCH(std::string, refusedPortText);
        ObservedConversation conversation;
        conversation.ServerAddress = address;
        conversation.Connect();
        QCOMPARE(conversation.Host, host);
        QCOMPARE(conversation.Port, port);
        if (port == 0) {
            QCOMPARE(conversation.State(), TState::Closed);
            QCOMPARE(conversation.ErrorMessage(),
                     "TTalkWithServer.Connect, EInvalidConnectionSetting, Server port '" +
                         refusedPortText + "' is not a port number");
        }
    }

    // The limit of 16777216 bytes is 16 MiB. The bomb announces 268435456 bytes, sixteen times as
    // much, and the huge length is the largest signed 32-bit value, so both can be refused from
    // the announced length alone.
    void badDownwardDataEndsTheConversationAfterTheGoodFrames_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<std::string>("report");
        QTest::newRow("corrupt compressed bytes")
            << "--corrupt-after" << std::string("Class=EZDecompressionError, Message=data error");
        QTest::newRow("huge length")
            << "--huge-length-after"
            << std::string("Class=EInvalidResponseFrame, Message=response length 2147483647 "
                           "exceeds the limit of 16777216 bytes");
        QTest::newRow("decompression bomb")
            << "--bomb-after"
            << std::string("Class=EInvalidResponseFrame, Message=response length 268435456 "
                           "exceeds the limit of 16777216 bytes");
    }

    // A good frame ahead of a bad one must still be delivered, even when both arrive together;
    // after that the conversation closes itself and reports the fault once.
    void badDownwardDataEndsTheConversationAfterTheGoodFrames()
    {
        QFETCH(QString, fault);
        QFETCH(std::string, report);
        ReportCollector reports;
        // The fault follows the login answer in the same write.
        AlertServerProcess server({fault, "1"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        std::vector<Call> login;
        TTalkWithServer conversation;
        conversation.ServerAddress = server.Address();
        conversation.SendRequest(Login(), true, Recorder(login));
        conversation.Connect();
        // The server compresses 256 MiB for the bomb, which takes a while on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(conversation.State(), TState::Closed, 30000);

        // First the answer from the good frame, then the failure that the kept login receives when
        // the conversation closes.
        QCOMPARE(login.size(), 2u);
        QVERIFY(login[0].Success);
        QVERIFY2(IsSessionAnswer(login[0].Response), login[0].Response.c_str());
        QVERIFY(!login[1].Success);
        // The 8 is the length of "Message=". From "Class=EZDecompressionError, Message=data error"
        // this leaves "data error", so the expected error text is "Invalid data from server: data
        // error".
        const std::string message = report.substr(report.find("Message=") + 8);
        QCOMPARE(conversation.ErrorMessage(), "Invalid data from server: " + message);
        QCOMPARE(conversation.Failure(), TConnectionFailure::InvalidData);
        QCOMPARE(reports.Lines,
                 std::vector<std::string>{
                     report +
                     ", Location=TalkWithServer, TTalkWithServer.ServerConnectionDataAvailable"});
        // The bomb decompresses to 256 MiB; the reader stops at its header.
        QVERIFY2(conversation.DownwardBytesPeak() < 1024 * 1024,
                 qPrintable(QString::number(conversation.DownwardBytesPeak())));
        // The conversation object still exists here, so the closure the server sees comes from
        // handling the bad data and not from the destructor.
        QTRY_COMPARE_WITH_TIMEOUT(server.Closures(), 1, 30000);
    }

    // With one byte per write, frames arrive in pieces. The conversation has to hold incomplete
    // data until a frame is whole, and must not call back early or twice.
    void framesDrippedByteByByteArriveWhole()
    {
        AlertServerProcess server({"--drip", "1"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        std::vector<Call> login, ping;
        TTalkWithServer conversation;
        conversation.ServerAddress = server.Address();
        conversation.SendRequest(Login(), true, Recorder(login));
        conversation.SendRequest(Ping(), false, Recorder(ping));
        conversation.Connect();
        QTRY_COMPARE(ping.size(), 1u);
        QCOMPARE(login.size(), 1u);
        QVERIFY2(IsSessionAnswer(login[0].Response), login[0].Response.c_str());
        QCOMPARE(ping[0].Response, "pong");
        // Compares with the server's own record of its first response, the login answer, so a lost
        // or doubled byte would show even if the prefix were intact.
        QCOMPARE(server.Records("response").at(0).value("body").toString().toStdString(),
                 login[0].Response);
    }
};

// Supplies a main with a QCoreApplication, whose event loop the sockets and QTRY checks need, but
// without a GUI. The .moc include has to follow because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_TalkWithServer)
#include "tst_TalkWithServer.moc"
