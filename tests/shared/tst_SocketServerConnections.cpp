/*
 * Tests TSocketServerConnection, here configured with port and SOCKS texts, against real loopback
 * sockets and running dante and microsocks proxies. A test usually starts a TargetServer as the
 * far end, starts a RouteFixture, builds the connection, applies the route and attaches a
 * TransportEventLog before it calls Connect. The event loop then delivers connects, data and
 * closures, which the test compares with what the server saw. The fixture has to be started before
 * it is applied, because the proxy's port is not known earlier. Further tests cover misuse,
 * freeing the transport from its own events, and the trace hook.
 */
#include "Exception.h"
#include "ProxyServer.h"
#include "SocketServerConnections.h"
#include "TestSupport.h"
#include "TransportEventLog.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

#include <memory>

namespace {

// The top-level domain "invalid" is reserved and never registered, so this name does not resolve
// in the public DNS.
const char UnresolvableHost[] = "nosuchhost.invalid";

// The alert server's stand-in: accepts on loopback, keeps every connection and what came on it.
struct TargetServer
{
    // With listening set to false nobody accepts, and Port gives out a free port on which a
    // connection is refused.
    explicit TargetServer(bool listening = true)
    {
        QObject::connect(&Server, &QTcpServer::newConnection, &Server, [this] {
            // Takes every pending connection at each signal, so that none is left waiting for
            // another one.
            while (QTcpSocket *peer = Server.nextPendingConnection()) {
                // The reader lambda keeps this index and not a reference to its buffer, because a
                // later emplace_back may move the elements of Received.
                const std::size_t index = Peers.size();
                Peers.push_back(peer);
                Received.emplace_back();
                QObject::connect(peer, &QIODevice::readyRead, &Server,
                                 [this, peer, index] { Received[index] += peer->readAll(); });
            }
        });
        // Port 0 lets the system choose a free port, which keeps parallel runs from colliding.
        if (listening)
            Server.listen(QHostAddress::LocalHost, 0);
    }
    // Without a listener each call looks for a free port anew and may return another number, so a
    // test that needs the number twice has to keep it.
    std::string Port() const
    {
        return std::to_string(Server.isListening() ? Server.serverPort() : FreeLoopbackPort());
    }

    QTcpServer Server;
    // The sockets are children of Server and are deleted with it; these pointers do not own them.
    // An entry's index here is also the index of its bytes in Received.
    std::vector<QTcpSocket *> Peers;
    std::vector<QByteArray> Received;
};

// How the transport reaches the server, and the proxy a row needs.
struct Route
{
    // None leaves the transport's SOCKS fields untouched. NotRunning fills them in with a port
    // where no proxy was started. The other two run a real program.
    enum Proxy
    {
        None,
        Dante,
        MicroSocks,
        NotRunning
    };
    Proxy ProxyKind = None;
    std::string Level;
    // User and Password are what the transport offers, while ProxyUser and ProxyPassword are what
    // the proxy demands. Kept apart, they let a row make the two disagree.
    std::string User;
    std::string Password;
    QString ProxyUser;
    QString ProxyPassword;
    // The rows about lookup failures replace this with a name that does not resolve.
    std::string ProxyHost = "127.0.0.1";

    bool ThroughProxy() const { return ProxyKind == Dante || ProxyKind == MicroSocks; }
};

// Starts the proxy of a route and fills the transport's SOCKS settings.
class RouteFixture
{
public:
    // Returns false with the reason in Error when the proxy does not come up. Routes without a
    // proxy program succeed at once and are merely given a free port.
    bool Start(const Route &route)
    {
        // Kept because Apply works from the stored route and gets no argument of its own.
        m_route = route;
        if (!route.ThroughProxy()) {
            m_port = FreeLoopbackPort();
            return true;
        }
        m_proxy = std::make_unique<ProxyServer>(route.ProxyKind == Route::Dante
                                                    ? ProxyServer::Kind::Dante
                                                    : ProxyServer::Kind::MicroSocks,
                                                route.ProxyUser, route.ProxyPassword);
        if (!m_proxy->Start()) {
            Error = m_proxy->ErrorString();
            return false;
        }
        m_port = m_proxy->Port();
        return true;
    }

    // Has to run after Start, since m_port is still 0 before, and ahead of Connect, so that the
    // attempt uses these settings.
    void Apply(TGenericServerConnection &connection) const
    {
        if (m_route.ProxyKind == Route::None)
            return;
        connection.SocksServer = m_route.ProxyHost;
        connection.SocksPort = std::to_string(m_port);
        // The level may be empty while server and port are set. One row uses this to show that
        // such a connection goes direct.
        connection.SocksLevel = m_route.Level;
        connection.SocksUsercode = m_route.User;
        connection.SocksPassword = m_route.Password;
    }

    QString Error;

private:
    Route m_route;
    quint16 m_port = 0;
    // Held as a member so that the proxy object lives as long as the fixture does.
    std::unique_ptr<ProxyServer> m_proxy;
};

Route Socks(Route::Proxy proxy, std::string level)
{
    Route route;
    route.ProxyKind = proxy;
    route.Level = std::move(level);
    return route;
}

// Sets only what the transport offers; the proxy itself still demands nothing. Taking the route by
// value lets calls be nested, as in WithUser(Socks(...), ...).
Route WithUser(Route route, std::string user, std::string password)
{
    route.User = std::move(user);
    route.Password = std::move(password);
    return route;
}

// The proxy's own credentials are fixed, and the arguments are what the transport sends. Passing
// anything other than that pair produces a refused login.
Route MicroSocksWithPassword(std::string user, std::string password)
{
    Route route = WithUser(Socks(Route::MicroSocks, "5"), std::move(user), std::move(password));
    route.ProxyUser = "trader";
    route.ProxyPassword = "s3cret";
    return route;
}

// Builds test bytes that show a lost, repeated or shifted block. The i / 251 term keeps the
// pattern from repeating every 256 bytes: byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 1) &
// 0xff = 1, not 0 again.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace

// Makes the struct storable in a QVariant, so that whole routes can be a column of the test
// tables.
Q_DECLARE_METATYPE(Route)

class tst_SocketServerConnections : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The trace test installs a lambda that refers to its local vector. The static hook must
        // be emptied before that vector's memory is touched by a later connection.
        TSocketServerConnection::SocketTrace = nullptr;
        // Sockets handed to the event loop by a transport freed inside their own signal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void carriesDataBothWaysInOrder_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<std::string>("host");
        QTest::addColumn<QString>("peerAddress");

        const QString direct = "127.0.0.1";
        const QString proxied = ProxyServer::OutgoingAddress().toString();
        QTest::newRow("direct") << Route() << std::string("127.0.0.1") << direct;
        QTest::newRow("SOCKS 4 through dante")
            << Socks(Route::Dante, "4") << std::string("127.0.0.1") << proxied;
        // A SOCKS 4 request carries an IPv4 address, so "localhost" has to be resolved before the
        // proxy is asked.
        QTest::newRow("SOCKS 4 with a user id, server named localhost")
            << WithUser(Socks(Route::Dante, "4"), "trader", "") << std::string("localhost")
            << proxied;
        QTest::newRow("SOCKS 5 through dante")
            << Socks(Route::Dante, "5") << std::string("127.0.0.1") << proxied;
        QTest::newRow("SOCKS 5 with user name and password through microsocks")
            << MicroSocksWithPassword("trader", "s3cret") << std::string("127.0.0.1") << proxied;
        // Nothing listens on the proxy port of this route. The row can pass only if an empty level
        // makes the transport ignore the SOCKS server.
        QTest::newRow("SOCKS server and port without a level go direct")
            << Socks(Route::NotRunning, "") << std::string("127.0.0.1") << direct;
    }

    void carriesDataBothWaysInOrder()
    {
        QFETCH(Route, route);
        QFETCH(std::string, host);
        QFETCH(QString, peerAddress);
        TargetServer target;
        RouteFixture fixture;
        QVERIFY2(fixture.Start(route), qPrintable(fixture.Error));
        TransportEventLog log;
        TSocketServerConnection connection(host, target.Port());
        fixture.Apply(connection);
        log.Attach(connection);

        QVERIFY(connection.Connect());
        QVERIFY(log.Events.empty()); // nothing comes back from inside Connect
        QTRY_COMPARE(log.Count("connected"), 1);
        QCOMPARE(connection.State(), TSocketServerConnection::TState::Connected);
        // The server accepts in its own turn of the event loop, possibly after the transport has
        // reported "connected". Peers[0] may be used only after this wait.
        QTRY_COMPARE(target.Peers.size(), std::size_t(1));
        QCOMPARE(target.Peers[0]->peerAddress().toString(), peerAddress);

        // 300,000 bytes are too many for one small read, so the order has to hold across many
        // pieces.
        const std::string burst = Pattern(300000);
        connection.Send("one,");
        // The explicit length of 5 keeps the zero byte and the comma behind it; built from the
        // literal alone, the string would end after "two".
        connection.Send(std::string("two\0,", 5));
        connection.Send(burst);
        // The 9 is 4 bytes for "one," plus 5 for "two", the zero and the comma. With the burst the
        // server must receive 300,009 bytes.
        const std::string upward = std::string("one,two\0,", 9) + burst;
        // Waits until the size fits and only then compares the content. Waiting on the exact size
        // also catches surplus bytes that are already there.
        QTRY_COMPARE(target.Received[0].size(), qsizetype(upward.size()));
        QVERIFY(target.Received[0].toStdString() == upward);

        QTcpSocket *peer = target.Peers[0];
        peer->write("alpha,");
        peer->write(QByteArray("beta\0,", 6));
        peer->write(QByteArray::fromStdString(burst));
        // The 12 is 6 bytes for "alpha," plus 6 for "beta", the zero and the comma.
        const std::string downward = std::string("alpha,beta\0,", 12) + burst;
        QTRY_COMPARE(log.Received.size(), downward.size());
        QVERIFY(log.Received == downward);

        // Closed only after all bytes have arrived, so the closure must be the last event and
        // carry no error text.
        peer->disconnectFromHost();
        QTRY_COMPARE(log.Count("closed"), 1);
        // Only the two ends of the log are fixed, because the number of data events between them
        // depends on how the bytes were split on the way.
        QCOMPARE(log.Events.front(), std::string("connected"));
        QCOMPARE(log.Events.back(), std::string("closed"));
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(connection.State(), TSocketServerConnection::TState::Closed);
    }

    void oneReceiveDrainsEverythingWaiting_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("10,000 bytes") << 10000;
        // 4 << 20 is 4,194,304 bytes, which one call to Receive must return in full.
        QTest::newRow("4 MiB") << (4 << 20);
    }

    void oneReceiveDrainsEverythingWaiting()
    {
        QFETCH(int, size);
        TargetServer target;
        TransportEventLog log;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        // Turns off taking bytes on each data event, so that everything is still waiting when the
        // closure arrives.
        log.ReceiveOnData = false;
        log.Attach(connection);
        QVERIFY(connection.Connect());
        QTRY_COMPARE(target.Peers.size(), std::size_t(1));

        const std::string payload = Pattern(static_cast<std::size_t>(size));
        target.Peers[0]->write(QByteArray::fromStdString(payload));
        // QTcpSocket first writes out what is still buffered and then closes, so no part of the
        // payload is cut off.
        target.Peers[0]->disconnectFromHost();
        // The closure comes after the last byte, which still waits untaken.
        QTRY_COMPARE(log.Count("closed"), 1);
        QVERIFY(log.Count("data") >= 1);

        std::string data;
        connection.Receive(data);
        QCOMPARE(data.size(), payload.size());
        QVERIFY(data == payload);
        // Starts with old text to show that Receive empties the string when nothing is waiting and
        // does not leave it as it was.
        std::string again = "left from before";
        connection.Receive(again);
        QVERIFY(again.empty());
    }

    void peerEndingTheConnectionClosesIt_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("peer closes") << false;
        QTest::newRow("peer resets mid-stream") << true;
    }

    void peerEndingTheConnectionClosesIt()
    {
        QFETCH(bool, reset);
        TargetServer target;
        TransportEventLog log;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        log.Attach(connection);
        QVERIFY(connection.Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
        QTRY_COMPARE(target.Peers.size(), std::size_t(1));
        QTcpSocket *peer = target.Peers[0];

        if (reset) {
            // One mebibyte is sent, but the test goes on as soon as the first part has arrived, so
            // the reset can come in mid-stream.
            connection.Send(Pattern(1 << 20));
            QTRY_VERIFY(!target.Received[0].isEmpty());
            // No lingering: closing now sends RST instead of FIN.
            const linger abortive{1, 0};
            QCOMPARE(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                                  &abortive, sizeof abortive),
                     0);
            peer->abort();
        } else {
            peer->disconnectFromHost();
        }
        QTRY_COMPARE(log.Count("closed"), 1);
        // Both ways of ending, the orderly one and the reset, must look the same to the owner: one
        // closure without an error text.
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(connection.State(), TSocketServerConnection::TState::Closed);

        // The owner may go on sending until it has seen the closure.
        connection.Send("after the end");
        connection.Close();
        // A second closure would arrive through the event loop, so the loop is given 50 ms before
        // the count is checked again.
        QTest::qWait(50);
        QCOMPARE(log.Count("closed"), 1);
    }

    void failedAttemptClosesWithoutConnecting_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<std::string>("host");
        // True where a direct connection would succeed. In those rows an empty Peers list at the
        // end proves that the transport did not go round its proxy.
        QTest::addColumn<bool>("targetListening");

        QTest::newRow("refused port") << Route() << std::string("127.0.0.1") << false;
        QTest::newRow("SOCKS 4 proxy not running never goes direct")
            << Socks(Route::NotRunning, "4") << std::string("127.0.0.1") << true;
        QTest::newRow("SOCKS 5 proxy not running never goes direct")
            << Socks(Route::NotRunning, "5") << std::string("127.0.0.1") << true;
        // The proxy runs and answers, but the port it is asked to reach has no listener. The
        // refusal therefore comes from the proxy's reply and not from the transport's own socket.
        QTest::newRow("SOCKS 4 proxy refused by the server")
            << Socks(Route::Dante, "4") << std::string("127.0.0.1") << false;
        QTest::newRow("SOCKS 5 proxy refused by the server")
            << Socks(Route::Dante, "5") << std::string("127.0.0.1") << false;
        QTest::newRow("SOCKS 5 wrong password")
            << MicroSocksWithPassword("trader", "wrong") << std::string("127.0.0.1") << true;
        // Offers empty credentials to a proxy that requires a login, so the attempt must end
        // during the negotiation.
        QTest::newRow("SOCKS 5 without credentials to a proxy that demands them")
            << MicroSocksWithPassword("", "") << std::string("127.0.0.1") << true;
        // The proxy resolves the name and answers only "host unreachable": no DNS error.
        QTest::newRow("SOCKS 5 server name the proxy cannot resolve")
            << Socks(Route::Dante, "5") << std::string(UnresolvableHost) << true;
    }

    void failedAttemptClosesWithoutConnecting()
    {
        QFETCH(Route, route);
        QFETCH(std::string, host);
        QFETCH(bool, targetListening);
        TargetServer target(targetListening);
        RouteFixture fixture;
        QVERIFY2(fixture.Start(route), qPrintable(fixture.Error));
        TransportEventLog log;
        auto connection = std::make_unique<TSocketServerConnection>(host, target.Port());
        fixture.Apply(*connection);
        log.Attach(*connection);

        // Connect returns true even though the attempt is going to fail: the settings are valid,
        // and the failure shows only later in the event loop.
        QVERIFY(connection->Connect());
        QTRY_COMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        // None of these failures sets an error text; the owner learns of them solely by a closure
        // that no "connected" preceded.
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(connection->State(), TSocketServerConnection::TState::Closed);
        // The closure was reported already, so destroying the transport must not add another.
        connection.reset();
        QCOMPARE(log.Count("closed"), 1);
        // Lets the server accept a connection that may still be queued; without this turn of the
        // loop Peers could be empty merely because nobody had looked.
        QCoreApplication::processEvents();
        QVERIFY(target.Peers.empty());
    }

    void unresolvableNameReportsDnsError_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<std::string>("host");

        // These routes need no running proxy, because resolving the proxy's name fails before its
        // port matters.
        Route socks4ProxyNamed = Socks(Route::NotRunning, "4");
        socks4ProxyNamed.ProxyHost = UnresolvableHost;
        Route socks5ProxyNamed = Socks(Route::NotRunning, "5");
        socks5ProxyNamed.ProxyHost = UnresolvableHost;

        QTest::newRow("server name, direct") << Route() << std::string(UnresolvableHost);
        QTest::newRow("SOCKS 4 server name, looked up before asking the proxy")
            << Socks(Route::Dante, "4") << std::string(UnresolvableHost);
        // A numeric server address makes sure that the error can come only from the proxy's name,
        // here and in the next row.
        QTest::newRow("SOCKS 4 proxy name") << socks4ProxyNamed << std::string("127.0.0.1");
        QTest::newRow("SOCKS 5 proxy name") << socks5ProxyNamed << std::string("127.0.0.1");
    }

    void unresolvableNameReportsDnsError()
    {
        QFETCH(Route, route);
        QFETCH(std::string, host);
        RouteFixture fixture;
        QVERIFY2(fixture.Start(route), qPrintable(fixture.Error));
        TransportEventLog log;
        // The port must be a valid number to get past the checks in Connect, but nothing is ever
        // contacted on it.
        auto connection = std::make_unique<TSocketServerConnection>(host, "9338");
        fixture.Apply(*connection);
        log.Attach(*connection);

        // The lookup runs off the GUI thread, so its failure can only come later.
        QVERIFY(connection->Connect());
        QVERIFY(connection->ErrorText.empty());
        QTRY_COMPARE(log.Count("closed"), 1);
        // The closure must be the only event, so a failed lookup never shows up as a connection
        // first.
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{"DNS error"});
        connection.reset();
        QCOMPARE(log.Count("closed"), 1);
    }

    void connectFailingAtOnceReturnsFalse_data()
    {
        QTest::addColumn<std::string>("port");
        QTest::addColumn<std::string>("socksPort");
        QTest::addColumn<std::string>("socksLevel");
        QTest::addColumn<std::string>("errorText");

        const std::string prefix = "TSocketServerConnection.Connect, EInvalidConnectionSetting, ";
        // Text that is no number appears in quotes in the message, while a number out of range, as
        // in the next row, appears bare. Empty SOCKS fields leave the server port as the only
        // fault.
        QTest::newRow("server port not a number")
            << std::string("http") << std::string() << std::string()
            << prefix + "Server port 'http' is not a port number";
        QTest::newRow("server port out of range")
            << std::string("70000") << std::string() << std::string()
            << prefix + "Server port 70000 is not a port number";
        QTest::newRow("SOCKS level neither 4 nor 5")
            << std::string("9338") << std::string("1080") << std::string("6")
            << prefix + "SOCKS level '6' is not supported";
        QTest::newRow("SOCKS 4 port not a number")
            << std::string("9338") << std::string("socks") << std::string("4")
            << prefix + "SOCKS port 'socks' is not a port number";
        // Leading digits are not enough: "1080x" must be refused as a whole and not be read as
        // 1080.
        QTest::newRow("SOCKS 5 port not a number")
            << std::string("9338") << std::string("1080x") << std::string("5")
            << prefix + "SOCKS port '1080x' is not a port number";
    }

    void connectFailingAtOnceReturnsFalse()
    {
        QFETCH(std::string, port);
        QFETCH(std::string, socksPort);
        QFETCH(std::string, socksLevel);
        QFETCH(std::string, errorText);
        TransportEventLog log;
        auto connection = std::make_unique<TSocketServerConnection>("127.0.0.1", port);
        // Set for all rows, including those with an empty level, where the server port alone must
        // cause the error.
        connection->SocksServer = "127.0.0.1";
        connection->SocksPort = socksPort;
        connection->SocksLevel = socksLevel;
        log.Attach(*connection);

        // The log is examined before the event loop runs again, so the closure must have been
        // raised inside Connect, before it returned false.
        QVERIFY(!connection->Connect());
        QCOMPARE(connection->ErrorText, errorText);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{errorText});
        // A refused setting does not move the state on, and so the Send below still counts as
        // coming too early.
        QCOMPARE(connection->State(), TSocketServerConnection::TState::NotConnected);
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, connection->Send("too early"));
        QTest::qWait(50);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        // Never closed in its own eyes, the transport says so once more on its way out.
        connection.reset();
        QCOMPARE(log.Count("closed"), 2);
    }

    void closeBeforeConnectChangesNothing()
    {
        TargetServer target;
        TransportEventLog log;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        log.Attach(connection);
        // Before Connect there is nothing to end: Close must stay silent and leave the object fit
        // for a normal Connect.
        connection.Close();
        QVERIFY(log.Events.empty());
        QVERIFY(connection.Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
    }

    void closeEndsTheConnection_data()
    {
        QTest::addColumn<bool>("waitForConnected");
        // No event loop runs between Connect and Close in this row, so "connected" has not been
        // reported and must not be reported later either.
        QTest::newRow("right after Connect") << false;
        QTest::newRow("once connected") << true;
    }

    void closeEndsTheConnection()
    {
        QFETCH(bool, waitForConnected);
        TargetServer target;
        TransportEventLog log;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        log.Attach(connection);
        QVERIFY(connection.Connect());
        if (waitForConnected) {
            QTRY_COMPARE(log.Count("connected"), 1);
            QTRY_COMPARE(target.Peers.size(), std::size_t(1));
        }
        connection.Close();
        QTRY_COMPARE(log.Count("closed"), 1);
        // Checked again after the final wait, because a late "connected" following the closure
        // would be just as wrong as one before it.
        QCOMPARE(log.Count("connected"), waitForConnected ? 1 : 0);
        if (waitForConnected)
            QTRY_COMPARE(target.Peers[0]->state(), QAbstractSocket::UnconnectedState);
        // A repeated Close must not lead to a second closure event.
        connection.Close();
        QTest::qWait(50);
        QCOMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Count("connected"), waitForConnected ? 1 : 0);
    }

    // A proxy that accepts and then says nothing leaves the connection attempt open for good; a
    // close must end it at once instead of waiting for a connection that may never stand.
    void closeWhileTheProxyIsSilentEndsTheConnection_data()
    {
        QTest::addColumn<std::string>("level");
        QTest::addColumn<bool>("freeInClosure");
        QTest::newRow("SOCKS 4 proxy that never replies") << std::string("4") << false;
        QTest::newRow("SOCKS 5 proxy that never chooses a method") << std::string("5") << false;
        QTest::newRow("SOCKS 5 proxy that never chooses a method, owner frees in the closure")
            << std::string("5") << true;
    }

    void closeWhileTheProxyIsSilentEndsTheConnection()
    {
        QFETCH(std::string, level);
        QFETCH(bool, freeInClosure);
        // Accepts like any target and never writes, so to the transport it is a proxy that does
        // not reply.
        TargetServer silentProxy;
        auto connection = std::make_unique<TSocketServerConnection>("127.0.0.1", "9338");
        std::vector<std::string> events;
        connection->OnSessionConnected = [&](TGenericServerConnection *) {
            events.push_back("connected");
        };
        // The handler may destroy the transport while that is still delivering this very event. A
        // destructor that reported the closure again would add a second "closed" to the list.
        connection->OnSessionClosed = [&](TGenericServerConnection *) {
            events.push_back("closed");
            if (freeInClosure)
                connection.reset();
        };
        connection->SocksServer = "127.0.0.1";
        connection->SocksPort = silentProxy.Port();
        connection->SocksLevel = level;
        QVERIFY(connection->Connect());
        // The first half guards the index: Received has no element until the server has accepted.
        // Bytes in it mean that the SOCKS exchange has begun, which is when the close is to
        // strike.
        QTRY_VERIFY(!silentProxy.Received.empty() && !silentProxy.Received[0].isEmpty());
        connection->Close();
        QTRY_COMPARE(events, std::vector<std::string>{"closed"});
        QCOMPARE(connection == nullptr, freeInClosure);
        if (connection)
            QCOMPARE(connection->State(), TSocketServerConnection::TState::Closed);
        // The socket to the proxy must really be gone, also when the owner freed the transport
        // inside the closure.
        QTRY_COMPARE(silentProxy.Peers[0]->state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(50);
        QCOMPARE(events, std::vector<std::string>{"closed"});
    }

    void secondConnectIsAnAssertion()
    {
        TargetServer target;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        QVERIFY(connection.Connect());
        // Caught by hand because the exception's content matters here: it must carry the plain
        // assertion message and name the source file it came from.
        try {
            connection.Connect();
            QFAIL("a second Connect was accepted");
        } catch (const EAssertionFailed &e) {
            QCOMPARE(e.Message(), std::string("Assertion failure"));
            QVERIFY(std::string(e.File()).find("SocketServerConnections") != std::string::npos);
        }
    }

    void sendBeforeConnectedIsAnAssertion_data()
    {
        QTest::addColumn<bool>("connectFirst");
        QTest::newRow("before Connect") << false;
        QTest::newRow("while connecting") << true;
    }

    // Send is allowed only once the connection stands. Before that it throws, whereas after a
    // closure it is accepted quietly, as peerEndingTheConnectionClosesIt shows.
    void sendBeforeConnectedIsAnAssertion()
    {
        QFETCH(bool, connectFirst);
        TargetServer target;
        TSocketServerConnection connection("127.0.0.1", target.Port());
        // The event loop does not run between Connect and Send, so the attempt cannot have been
        // completed yet.
        if (connectFirst)
            QVERIFY(connection.Connect());
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, connection.Send("too early"));
    }

    void destructorReportsTheClosureUnlessReported_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<bool>("peerCloses");
        // How many closures the destructor itself has to add: one if the owner has not heard of
        // any, even when Connect was never called, and none after the peer's closure was reported.
        QTest::addColumn<int>("closedByDestructor");
        QTest::newRow("never connected") << false << false << 1;
        QTest::newRow("connected") << true << false << 1;
        QTest::newRow("already closed") << true << true << 0;
    }

    void destructorReportsTheClosureUnlessReported()
    {
        QFETCH(bool, connect);
        QFETCH(bool, peerCloses);
        QFETCH(int, closedByDestructor);
        TargetServer target;
        TransportEventLog log;
        auto connection = std::make_unique<TSocketServerConnection>("127.0.0.1", target.Port());
        log.Attach(*connection);
        if (connect) {
            QVERIFY(connection->Connect());
            QTRY_COMPARE(log.Count("connected"), 1);
            QTRY_COMPARE(target.Peers.size(), std::size_t(1));
        }
        if (peerCloses) {
            target.Peers[0]->disconnectFromHost();
            QTRY_COMPARE(log.Count("closed"), 1);
        }
        // Counted right before the destruction, so the difference is the destructor's share alone.
        const int before = log.Count("closed");
        connection.reset();
        QCOMPARE(log.Count("closed") - before, closedByDestructor);
        // Destroying the transport must also end the socket, which the server sees as a
        // disconnect.
        if (connect)
            QTRY_COMPARE(target.Peers[0]->state(), QAbstractSocket::UnconnectedState);
    }

    void ownerFailingInsideTheDestructorIsReported()
    {
        ReportCollector reports;
        auto connection = std::make_unique<TSocketServerConnection>("127.0.0.1", "9338");
        // An exception leaving a destructor would end the program, so the transport has to catch
        // what its owner throws here and report it instead.
        connection->OnSessionClosed = [](TGenericServerConnection *) {
            throw Exception("owner failed");
        };
        connection.reset();
        // The adjacent literals join into one string: a single report line with the class, the
        // message and the place.
        QCOMPARE(reports.Lines, std::vector<std::string>{"Class=Exception, Message=owner failed, "
                                                         "Location=SocketServerConnections, "
                                                         "TSocketServerConnection.Destroy"});
    }

    void ownerMayFreeTheTransportInsideItsEvents_data()
    {
        QTest::addColumn<std::string>("event");
        QTest::newRow("inside OnSessionConnected") << std::string("connected");
        QTest::newRow("inside OnDataAvailable") << std::string("data");
        QTest::newRow("inside OnSessionClosed") << std::string("closed");
    }

    void ownerMayFreeTheTransportInsideItsEvents()
    {
        QFETCH(std::string, event);
        TargetServer target;
        auto *connection = new TSocketServerConnection("127.0.0.1", target.Port());
        // Keeps the address for comparing with the sender, since connection itself becomes null
        // once the object is freed.
        const TGenericServerConnection *const transport = connection;
        std::vector<std::string> events;
        // Makes one callback per event name. The name is captured by value because the parameter
        // is gone when the callback runs.
        const auto handler = [&](const std::string &name) {
            return [&, name](TGenericServerConnection *sender) {
                QCOMPARE(sender, transport);
                events.push_back(name);
                if (name == event) {
                    events.push_back("freed");
                    // The pointer is null before the destructor runs, so a closure reported from
                    // there finds nothing left to delete. The delete has to stay the last
                    // statement, since it destroys the object that holds this callback.
                    delete std::exchange(connection, nullptr);
                }
            };
        };
        connection->OnSessionConnected = handler("connected");
        connection->OnDataAvailable = handler("data");
        connection->OnSessionClosed = handler("closed");
        QVERIFY(connection->Connect());
        QTRY_COMPARE(target.Peers.size(), std::size_t(1));
        // Bytes followed by a close let the server trigger all three events, so whichever one the
        // row names is sure to come.
        target.Peers[0]->write("bytes");
        target.Peers[0]->disconnectFromHost();

        QTRY_VERIFY(!connection);
        const auto freed = std::find(events.begin(), events.end(), "freed");
        QVERIFY(freed != events.end());
        // "freed" directly follows the event that caused it. For the data row the list reads
        // connected, data, freed, closed.
        QCOMPARE(*(freed - 1), event);
        // The closure is reported once, by the destructor when it comes first.
        QCOMPARE(std::count(events.begin(), events.end(), "closed"), 1);
        QTest::qWait(50);
        // Nothing may follow the end. When freed earlier, the destructor's closure comes last;
        // when freed inside the closure, "freed" does.
        QCOMPARE(events.back(), event == "closed" ? std::string("freed") : std::string("closed"));
    }

    void traceHookReceivesEveryStep()
    {
        std::vector<std::string> trace;
        // Set before the connection exists, so that the constructor's line is caught as well.
        TSocketServerConnection::SocketTrace = [&](const std::string &text) {
            trace.push_back(text);
        };
        TargetServer target;
        {
            TransportEventLog log;
            // Lives in an inner scope, so its destructor has written the final line before the
            // trace is checked.
            TSocketServerConnection connection("127.0.0.1", target.Port());
            log.Attach(connection);
            QVERIFY(connection.Connect());
            QTRY_COMPARE(log.Count("connected"), 1);
            connection.Close();
            QTRY_COMPARE(log.Count("closed"), 1);
        }
        // Looks for a line anywhere; the order is checked only for the first and the last one.
        const auto has = [&](const std::string &text) {
            return std::find(trace.begin(), trace.end(), text) != trace.end();
        };
        QCOMPARE(trace.front(),
                 "TSocketServerConnection.Create('127.0.0.1', '" + target.Port() + "')");
        QVERIFY(has("TSocketServerConnection.Connect 4"));
        QVERIFY(has("Before connect:  wsClosed"));
        QVERIFY(has("ChangeState wsConnecting -> wsConnected"));
        QVERIFY(has("TSocketServerConnection.WSocket1SessionConnected"));
        QVERIFY(has("TSocketServerConnection.Close"));
        QVERIFY(has("TSocketServerConnection.WSocket1SessionClosed"));
        QCOMPARE(trace.back(), std::string("TSocketServerConnection.Destroy"));
    }
};

QTEST_GUILESS_MAIN(tst_SocketServerConnections)
#include "tst_SocketServerConnections.moc"
