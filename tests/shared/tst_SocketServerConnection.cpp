/*
 * Drives TSocketServerConnection over real loopback sockets and checks the events, states and
 * error texts it reports. A test fills in TConnectionSettings, attaches a TransportEventLog or its
 * own handlers before Connect, and then lets the QTRY macros run the event loop until the expected
 * events have come. Failures that Connect finds at once are told apart from those that arrive
 * later through the loop. Tests share the name lookup recorder and the static SocketTrace hook, so
 * the recorder is cleared before an attempt whose lookups are checked and the hook is reset after
 * each test.
 */
#include "LoopbackHostLookup.h"
#include "ProxyRoute.h"
#include "TestSupport.h"
#include "TransportEventLog.h"
#include "TransportPeer.h"
#include "shared/Exception.h"
#include "shared/transport/SocketServerConnection.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace {

using Program = ProxyRoute::Program;

// The alert server's stand-in, which also serves as a proxy that accepts and never answers.
std::unique_ptr<TransportPeer> MakePeer()
{
    return TransportPeer::Create(TransportPeer::Kind::Socket);
}

// Leaves the SOCKS fields at their defaults; a test that goes through a proxy fills them in
// afterwards.
TConnectionSettings To(const std::string &host, quint16 port)
{
    TConnectionSettings settings;
    settings.ServerHost = host;
    settings.ServerPort = port;
    return settings;
}

} // namespace

// Lets the type travel in a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(TSocksLevel)

class tst_SocketServerConnection : public QObject
{
    Q_OBJECT

    LoopbackHostLookup m_lookup;

private slots:
    void cleanup()
    {
        // The hook is static and may capture a test's local variables by reference. Left in place,
        // it would write into a dead vector as soon as the next test creates a connection.
        TSocketServerConnection::SocketTrace = nullptr;
        // Sockets handed to the event loop by a transport freed inside their own signal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Within the read-ahead the closure comes while the bytes still wait untaken, and one receive
    // takes them all; past it they wait with the system, and the closure behind them is seen once
    // the reader has taken what came before it.
    void aReaderGetsEveryByteInOrderAndThenTheClosure_data()
    {
        // Sizes derived from the constant keep one row below and one above the branch in the test,
        // whatever value ReadAhead has.
        constexpr int ReadAhead = int(TSocketServerConnection::ReadAhead);
        QTest::addColumn<int>("size");
        QTest::newRow("10,000 bytes") << 10000;
        QTest::newRow("half the read-ahead") << ReadAhead / 2;
        QTest::newRow("four times the read-ahead") << 4 * ReadAhead;
    }

    void aReaderGetsEveryByteInOrderAndThenTheClosure()
    {
        QFETCH(int, size);
        const auto peer = MakePeer();
        TransportEventLog log;
        TSocketServerConnection connection(peer->Settings());
        // The log then only counts the data events and leaves the bytes in the connection, so the
        // test decides when they are taken.
        log.ReceiveOnData = false;
        log.Attach(connection);
        QVERIFY(connection.Connect());
        QTRY_VERIFY(peer->Reached());

        const std::string payload = BytePattern(static_cast<std::size_t>(size));
        // Writing and ending back to back puts the closure directly behind the last byte.
        peer->Write(QByteArray::fromStdString(payload));
        peer->End();
        std::string taken;
        std::size_t largest = 0;
        // The string starts with old text on purpose: Receive must replace the content, since
        // appending would carry that text into taken and spoil the comparison. The largest single
        // receive is kept for the limit checked at the end.
        const auto takeWaiting = [&] {
            std::string data = "left from before";
            connection.Receive(data);
            largest = std::max(largest, data.size());
            taken += data;
        };
        // Below the read-ahead the closure must be reported although nothing has been taken yet,
        // and a single receive must then yield the whole payload.
        if (size < TSocketServerConnection::ReadAhead) {
            QTRY_COMPARE(log.Count("closed"), 1);
            QVERIFY(log.Count("data") >= 1);
            takeWaiting();
            QCOMPARE(taken.size(), payload.size());
        } else {
            // The comma expression takes the waiting bytes at each poll before it looks for the
            // closure. Polling for the closure alone would never end, because it stays hidden
            // behind untaken bytes. The larger payload gets 20 seconds instead of the macro's
            // usual five.
            QTRY_VERIFY_WITH_TIMEOUT((takeWaiting(), log.Count("closed") == 1), 20000);
        }
        // Picks up what arrived between the last poll and the closure. For a small payload nothing
        // is left, and this call must add nothing.
        takeWaiting();
        QCOMPARE(taken.size(), payload.size());
        QVERIFY(taken == payload);
        // However much the peer sent, one receive may not hand out more than the read-ahead.
        QVERIFY(largest <= std::size_t(TSocketServerConnection::ReadAhead));
    }

    void peerResettingMidStreamClosesTheConnection()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TransportEventLog log;
        TSocketServerConnection connection(To("127.0.0.1", server.serverPort()));
        log.Attach(connection);
        QVERIFY(connection.Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);

        // Sends 1,048,576 bytes but waits only for the first of them to arrive, so the reset can
        // strike while the rest is still under way.
        connection.Send(BytePattern(1 << 20));
        QTRY_VERIFY(peer->bytesAvailable() > 0);
        // No lingering: closing now sends RST instead of FIN.
        const linger abortive{1, 0};
        QCOMPARE(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                              &abortive, sizeof abortive),
                 0);
        peer->abort();
        QTRY_COMPARE(log.Count("closed"), 1);
        // A reset by the peer counts as an ordinary closure and carries no error text.
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(connection.State(), TSocketServerConnection::TState::Closed);
        // Once closed, Send and Close are quietly accepted. This differs from a Send before the
        // connection was ever made, which throws EAssertionFailed.
        connection.Send("after the end");
        connection.Close();
        // No second closure is to come: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(log.Count("closed"), 1);
    }

    void unresolvableNameReportsDnsError_data()
    {
        QTest::addColumn<ProxyRoute>("route");
        QTest::addColumn<std::string>("host");

        // No proxy program is needed for these two routes: looking up the proxy's own name fails
        // before anything could be contacted.
        ProxyRoute socks4ProxyNamed = SocksRoute(Program::NotRunning, TSocksLevel::Socks4);
        socks4ProxyNamed.ProxyHost = LoopbackHostLookup::NeverResolves;
        ProxyRoute socks5ProxyNamed = SocksRoute(Program::NotRunning, TSocksLevel::Socks5);
        socks5ProxyNamed.ProxyHost = LoopbackHostLookup::NeverResolves;

        const std::string unresolvable = LoopbackHostLookup::NeverResolves;
        QTest::newRow("server name, direct") << ProxyRoute() << unresolvable;
        QTest::newRow("SOCKS 4 server name, looked up before asking the proxy")
            << SocksRoute(Program::Dante, TSocksLevel::Socks4) << unresolvable;
        // The server is given as a plain address here and in the next row, which leaves the
        // proxy's name as the one thing to look up.
        QTest::newRow("SOCKS 4 proxy name") << socks4ProxyNamed << std::string("127.0.0.1");
        QTest::newRow("SOCKS 5 proxy name") << socks5ProxyNamed << std::string("127.0.0.1");
    }

    void unresolvableNameReportsDnsError()
    {
        QFETCH(ProxyRoute, route);
        QFETCH(std::string, host);
        ProxyRouteFixture proxy;
        QVERIFY2(proxy.Start(route), qPrintable(proxy.Error));
        TConnectionSettings settings = To(host, 9338);
        proxy.Apply(settings);
        TransportEventLog log;
        auto connection = std::make_unique<TSocketServerConnection>(settings);
        log.Attach(*connection);
        // The recorder belongs to the test object and outlives single tests, so older entries must
        // go before this attempt is judged.
        m_lookup.Asked.clear();

        // The lookup runs off the GUI thread, so its failure can only come later.
        QVERIFY(connection->Connect());
        QVERIFY(connection->ErrorText.empty());
        QTRY_COMPARE(log.Count("closed"), 1);
        // The log must hold the closure and nothing else: a failed lookup may not be preceded by a
        // "connected".
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{"DNS error"});
        QCOMPARE(log.FailuresAtClose,
                 std::vector<TConnectionFailure>{TConnectionFailure::DnsError});
        // Exactly one lookup is expected, so neither a retry nor a query for the literal address
        // may show up.
        QCOMPARE(m_lookup.Asked, std::vector<std::string>{LoopbackHostLookup::NeverResolves});
        // The closure has already been reported, so the destructor must not report it again.
        connection.reset();
        QCOMPARE(log.Count("closed"), 1);
    }

    void connectFailingAtOnceReturnsFalse_data()
    {
        QTest::addColumn<quint16>("port");
        QTest::addColumn<TSocksLevel>("socksLevel");
        QTest::addColumn<quint16>("socksPort");
        QTest::addColumn<std::string>("errorText");

        const std::string prefix = "TSocketServerConnection.Connect, EInvalidConnectionSetting, ";
        // Zero is the one value a quint16 can hold that is not a valid port. With level None the
        // server port is the only thing wrong in this row.
        QTest::newRow("no server port") << quint16(0) << TSocksLevel::None << quint16(1080)
                                        << prefix + "Server port 0 is not a port number";
        QTest::newRow("SOCKS 4 without a port")
            << quint16(9338) << TSocksLevel::Socks4 << quint16(0)
            << prefix + "SOCKS port 0 is not a port number";
        QTest::newRow("SOCKS 5 without a port")
            << quint16(9338) << TSocksLevel::Socks5 << quint16(0)
            << prefix + "SOCKS port 0 is not a port number";
    }

    void connectFailingAtOnceReturnsFalse()
    {
        QFETCH(quint16, port);
        QFETCH(TSocksLevel, socksLevel);
        QFETCH(quint16, socksPort);
        QFETCH(std::string, errorText);
        TConnectionSettings settings = To("127.0.0.1", port);
        settings.SocksServer = "127.0.0.1";
        settings.SocksLevel = socksLevel;
        settings.SocksPort = socksPort;
        TransportEventLog log;
        auto connection = std::make_unique<TSocketServerConnection>(settings);
        log.Attach(*connection);

        // The events are checked without running the event loop in between, so the closure must
        // have been reported from inside Connect. An owner therefore has to set its handlers
        // before calling it, and must expect one of them to run before false is returned.
        QVERIFY(!connection->Connect());
        QCOMPARE(connection->ErrorText, errorText);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{errorText});
        QCOMPARE(log.FailuresAtClose,
                 std::vector<TConnectionFailure>{TConnectionFailure::InvalidSetting});
        // A rejected setting leaves the state as if Connect had never been called, which is why
        // Send still throws afterwards.
        QCOMPARE(connection->State(), TSocketServerConnection::TState::NotConnected);
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, connection->Send("too early"));
        // No event is to follow: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        // Never closed in its own eyes, the transport says so once more on its way out.
        connection.reset();
        QCOMPARE(log.Count("closed"), 2);
    }

    void closeBeforeConnectChangesNothing()
    {
        const auto peer = MakePeer();
        TransportEventLog log;
        TSocketServerConnection connection(peer->Settings());
        log.Attach(connection);
        // Closing an unused connection must neither raise an event nor spoil the Connect that
        // follows.
        connection.Close();
        QVERIFY(log.Events.empty());
        QVERIFY(connection.Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
    }

    // A proxy that accepts and then says nothing leaves the connection attempt open for good; a
    // close must end it at once instead of waiting for a connection that may never stand.
    void closeWhileTheProxyIsSilentEndsTheConnection_data()
    {
        QTest::addColumn<TSocksLevel>("level");
        QTest::addColumn<bool>("freeInClosure");
        QTest::newRow("SOCKS 4 proxy that never replies") << TSocksLevel::Socks4 << false;
        QTest::newRow("SOCKS 5 proxy that never chooses a method") << TSocksLevel::Socks5 << false;
        QTest::newRow("SOCKS 5 proxy that never chooses a method, owner frees in the closure")
            << TSocksLevel::Socks5 << true;
    }

    void closeWhileTheProxyIsSilentEndsTheConnection()
    {
        QFETCH(TSocksLevel, level);
        QFETCH(bool, freeInClosure);
        const auto silentProxy = MakePeer();
        TConnectionSettings settings = To("127.0.0.1", 9338);
        settings.SocksServer = "127.0.0.1";
        // The silent peer's port is used as the proxy port. Port 9338 in the settings is only the
        // destination named to the proxy and is never reached.
        settings.SocksPort = silentProxy->Settings().ServerPort;
        settings.SocksLevel = level;
        auto connection = std::make_unique<TSocketServerConnection>(settings);
        std::vector<std::string> events;
        connection->OnSessionConnected = [&](TGenericServerConnection *) {
            events.push_back("connected");
        };
        // With freeInClosure the handler destroys the transport that is calling it. The destructor
        // must then see that the closure was already reported, or a second "closed" would be
        // recorded.
        connection->OnSessionClosed = [&](TGenericServerConnection *) {
            events.push_back("closed");
            if (freeInClosure)
                connection.reset();
        };
        QVERIFY(connection->Connect());
        // Waits for the transport's first bytes to reach the proxy, so that the close falls in the
        // middle of the SOCKS exchange and not in the TCP connect before it.
        QTRY_VERIFY(!silentProxy->Upward().empty());
        connection->Close();
        QTRY_COMPARE(events, std::vector<std::string>{"closed"});
        QCOMPARE(connection == nullptr, freeInClosure);
        if (connection)
            QCOMPARE(connection->State(), TSocketServerConnection::TState::Closed);
        // The proxy's end must see the socket go as well; reporting the closure to the owner is
        // not enough.
        QTRY_VERIFY(!silentProxy->StreamOpen());
        // No second closure is to come: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(events, std::vector<std::string>{"closed"});
    }

    // Every address of a name is tried in turn: localhost's IPv4 address refuses, the IPv6 one
    // answers.
    void aNameIsTriedAtEachOfItsAddresses()
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        TransportEventLog log;
        TSocketServerConnection connection(To("localhost", server.serverPort()));
        log.Attach(connection);
        m_lookup.Asked.clear();
        QVERIFY(connection.Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
        // The refusal at the first address must stay invisible to the owner: no "closed" comes
        // before the "connected".
        QCOMPARE(log.Events, std::vector<std::string>{"connected"});
        // A single lookup has to supply both addresses.
        QCOMPARE(m_lookup.Asked, std::vector<std::string>{"localhost"});
        QTRY_VERIFY(server.hasPendingConnections());
        // The accepted socket is a child of the server. Declared later, this pointer is destroyed
        // first, and the socket leaves its parent before the server deletes its children.
        const std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        QCOMPARE(accepted->peerAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    }

    void traceHookReceivesEveryStep()
    {
        std::vector<std::string> trace;
        // Installed before the connection is built, because the constructor already writes the
        // first expected line.
        TSocketServerConnection::SocketTrace = [&](const std::string &text) {
            trace.push_back(text);
        };
        const auto peer = MakePeer();
        const TConnectionSettings settings = peer->Settings();
        {
            // The inner scope destroys the connection before the trace is examined, so that the
            // destructor's line is there as the last one.
            TransportEventLog log;
            TSocketServerConnection connection(settings);
            log.Attach(connection);
            QVERIFY(connection.Connect());
            QTRY_COMPARE(log.Count("connected"), 1);
            connection.Close();
            QTRY_COMPARE(log.Count("closed"), 1);
        }
        // Finds a line anywhere in the trace. Only the first and the last line are checked for
        // their position; those between need merely be present.
        const auto has = [&](const std::string &text) {
            return std::find(trace.begin(), trace.end(), text) != trace.end();
        };
        QCOMPARE(trace.front(), "TSocketServerConnection.Create('127.0.0.1', '" +
                                    std::to_string(settings.ServerPort) + "')");
        QVERIFY(has("TSocketServerConnection.Connect"));
        QVERIFY(has("Before connect:  wsClosed"));
        QVERIFY(has("ChangeState wsConnecting -> wsConnected"));
        QVERIFY(has("TSocketServerConnection.SocketSessionConnected"));
        QVERIFY(has("TSocketServerConnection.Close"));
        QVERIFY(has("TSocketServerConnection.SocketSessionClosed"));
        QCOMPARE(trace.back(), std::string("TSocketServerConnection.Destroy"));
    }
};

QTEST_GUILESS_MAIN(tst_SocketServerConnection)
#include "tst_SocketServerConnection.moc"
