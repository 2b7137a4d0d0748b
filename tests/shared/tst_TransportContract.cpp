// What every transport beneath a conversation promises its owner, run over each transport.

#include "LoopbackHostLookup.h"
#include "ProxyRoute.h"
#include "TestSupport.h"
#include "TransportEventLog.h"
#include "TransportPeer.h"
#include "shared/Exception.h"
#include "shared/transport/HttpTunnel.h"
#include "shared/transport/SocketServerConnection.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <set>

namespace {

using Kind = TransportPeer::Kind;
using Program = ProxyRoute::Program;

// The transports a row is about.
constexpr int Socket = 1;
constexpr int Tunnel = 2;
constexpr int Both = Socket | Tunnel;

bool IsClosed(const TGenericServerConnection &transport)
{
    if (const auto *socket = dynamic_cast<const TSocketServerConnection *>(&transport))
        return socket->State() == TSocketServerConnection::TState::Closed;
    return dynamic_cast<const THttpTunnel &>(transport).State() == THttpTunnel::TState::Closed;
}

// Proxies and a tunnel of POSTs one at a time are slow on a loaded machine.
constexpr int TrafficTimeout = 60000;

} // namespace

Q_DECLARE_METATYPE(TransportPeer::Kind)

class tst_TransportContract : public QObject
{
    Q_OBJECT

    LoopbackHostLookup m_lookup;

    static Kind CurrentKind()
    {
        return *static_cast<const Kind *>(QTest::qGlobalData("kind", qMetaTypeId<Kind>()));
    }

    // Skips the row when it is not about the transport of the current global row.
    static bool Applies(int transports)
    {
        return transports & (CurrentKind() == Kind::Socket ? Socket : Tunnel);
    }

    // A transport of the current kind aimed at its peer through the route, with a log attached.
    // No transport when the route's proxy did not start; Proxy.Error says why.
    struct Attached
    {
        explicit Attached(const ProxyRoute &route = {}, const std::string &serverHost = "127.0.0.1",
                          bool peerListening = true)
            : Peer(TransportPeer::Create(CurrentKind(), peerListening))
        {
            if (!Proxy.Start(route))
                return;
            TConnectionSettings settings = Peer->Settings();
            settings.ServerHost = serverHost;
            Proxy.Apply(settings);
            Transport = Peer->MakeTransport(settings);
            Log.Attach(*Transport);
        }

        std::unique_ptr<TransportPeer> Peer;
        ProxyRouteFixture Proxy;
        // Before the transport, whose destructor may still report the closure.
        TransportEventLog Log;
        std::unique_ptr<TGenericServerConnection> Transport;
    };

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("unit");
        QTest::newRow("socket") << Kind::Socket << QString("SocketServerConnection");
        QTest::newRow("HTTP tunnel") << Kind::HttpTunnel << QString("HttpTunnel");
    }

    void init() { m_lookup.Asked.clear(); }

    void cleanup()
    {
        // Platform objects handed to the event loop by a transport freed inside their signals.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void carriesDataBothWaysInOrder_data()
    {
        QTest::addColumn<int>("transports");
        QTest::addColumn<ProxyRoute>("route");
        QTest::addColumn<std::string>("serverHost");
        // The name the transport looks up itself, through the host lookup; empty for none.
        QTest::addColumn<std::string>("lookedUp");

        const std::string loopback = "127.0.0.1", localhost = "localhost", none;
        QTest::newRow("direct") << Both << ProxyRoute() << loopback << none;
        QTest::newRow("SOCKS 4 through dante")
            << Socket << SocksRoute(Program::Dante, TSocksLevel::Socks4) << loopback << none;
        QTest::newRow("SOCKS 4 with a user id, server named localhost")
            << Socket << WithUser(SocksRoute(Program::Dante, TSocksLevel::Socks4), "trader", "")
            << localhost << localhost;
        QTest::newRow("SOCKS 5 through dante")
            << Both << SocksRoute(Program::Dante, TSocksLevel::Socks5) << loopback << none;
        ProxyRoute danteNamed = SocksRoute(Program::Dante, TSocksLevel::Socks5);
        danteNamed.ProxyHost = localhost;
        QTest::newRow("SOCKS 5 proxy named localhost")
            << Both << danteNamed << loopback << localhost;
        QTest::newRow("SOCKS 5 with user name and password through microsocks")
            << Both
            << Demanding(WithUser(SocksRoute(Program::MicroSocks, TSocksLevel::Socks5), "trader",
                                  "s3cret"),
                         "trader", "s3cret")
            << loopback << none;
        QTest::newRow("SOCKS server and port without a level go direct")
            << Both << SocksRoute(Program::NotRunning, TSocksLevel::None) << loopback << none;
        QTest::newRow("HTTP proxy (tinyproxy)")
            << Tunnel << HttpProxyRoute(Program::TinyProxy) << loopback << none;
        ProxyRoute tinyproxyNamed = HttpProxyRoute(Program::TinyProxy);
        tinyproxyNamed.ProxyHost = localhost;
        QTest::newRow("HTTP proxy named localhost")
            << Tunnel << tinyproxyNamed << loopback << localhost;
        QTest::newRow("HTTP proxy with user name and password")
            << Tunnel
            << Demanding(WithUser(HttpProxyRoute(Program::TinyProxy), "trader", "s3cret"), "trader",
                         "s3cret")
            << loopback << none;
        ProxyRoute httpWins = HttpProxyRoute(Program::TinyProxy);
        httpWins.DeadSocksBeside = true;
        QTest::newRow("HTTP proxy wins over a SOCKS setting")
            << Tunnel << httpWins << loopback << none;
    }

    void carriesDataBothWaysInOrder()
    {
        QFETCH(int, transports);
        QFETCH(ProxyRoute, route);
        QFETCH(std::string, serverHost);
        QFETCH(std::string, lookedUp);
        if (!Applies(transports))
            QSKIP("not a route of this transport");
        Attached a(route, serverHost);
        QVERIFY2(a.Transport, qPrintable(a.Proxy.Error));
        TransportPeer *const peer = a.Peer.get();
        TransportEventLog &log = a.Log;
        TGenericServerConnection *const transport = a.Transport.get();

        QVERIFY(transport->Connect());
        QVERIFY(log.Events.empty()); // nothing comes back from inside Connect
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("connected"), 1, TrafficTimeout);
        QVERIFY(!IsClosed(*transport));
        QTRY_VERIFY(peer->Reached());

        const std::string burst = BytePattern(300000);
        transport->Send("one,");
        transport->Send(std::string("two\0,", 5));
        transport->Send(burst);
        const std::string upward = std::string("one,two\0,", 9) + burst;
        QTRY_COMPARE_WITH_TIMEOUT(peer->Upward().size(), upward.size(), TrafficTimeout);
        QVERIFY(peer->Upward() == upward);

        peer->Write("alpha,");
        peer->Write(QByteArray("beta\0,", 6));
        peer->Write(QByteArray::fromStdString(burst));
        const std::string downward = std::string("alpha,beta\0,", 12) + burst;
        QTRY_COMPARE_WITH_TIMEOUT(log.Received.size(), downward.size(), TrafficTimeout);
        QVERIFY(log.Received == downward);

        QCOMPARE(peer->StrayRequests(), 0);
        // The tunnel's upward stream stays in order because it posts one chunk at a time.
        if (CurrentKind() == Kind::HttpTunnel)
            QCOMPARE(peer->MostPostsAtOnce(), 1);
        const QHostAddress sender = route.Running() ? ProxyServer::OutgoingAddress()
                                                    : QHostAddress(QHostAddress::LocalHost);
        for (const QHostAddress &address : peer->Senders())
            QCOMPARE(address.toString(), sender.toString());
        if (route.Running() && route.Http) {
            QCOMPARE(peer->ViaHeaders().size(), std::size_t(2));
            for (const QByteArray &via : peer->ViaHeaders())
                QVERIFY2(via.contains("tinyproxy"),
                         via.isEmpty() ? "no Via header" : via.constData());
        }

        // Names went through the test's lookup alone (the tunnel asks once per request); an
        // address is never looked up.
        const std::set<std::string> asked(m_lookup.Asked.begin(), m_lookup.Asked.end());
        QCOMPARE(asked, lookedUp.empty() ? std::set<std::string>() : std::set{lookedUp});

        peer->End();
        QTRY_COMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Events.front(), std::string("connected"));
        QCOMPARE(log.Events.back(), std::string("closed"));
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(log.FailuresAtClose, std::vector<TConnectionFailure>{TConnectionFailure::None});
        QVERIFY(IsClosed(*transport));
    }

    void failedAttemptClosesWithoutConnecting_data()
    {
        QTest::addColumn<int>("transports");
        QTest::addColumn<ProxyRoute>("route");
        QTest::addColumn<bool>("peerListening");
        QTest::addColumn<std::string>("serverHost");

        const std::string loopback = "127.0.0.1";
        QTest::newRow("nothing listening") << Both << ProxyRoute() << false << loopback;
        QTest::newRow("SOCKS 4 proxy not running never goes direct")
            << Socket << SocksRoute(Program::NotRunning, TSocksLevel::Socks4) << true << loopback;
        QTest::newRow("SOCKS 5 proxy not running never goes direct")
            << Both << SocksRoute(Program::NotRunning, TSocksLevel::Socks5) << true << loopback;
        QTest::newRow("SOCKS 4 proxy refused by the server")
            << Socket << SocksRoute(Program::Dante, TSocksLevel::Socks4) << false << loopback;
        QTest::newRow("SOCKS 5 proxy refused by the server")
            << Both << SocksRoute(Program::Dante, TSocksLevel::Socks5) << false << loopback;
        const ProxyRoute demanding =
            Demanding(SocksRoute(Program::MicroSocks, TSocksLevel::Socks5), "trader", "s3cret");
        QTest::newRow("SOCKS 5 wrong password")
            << Both << WithUser(demanding, "trader", "wrong") << true << loopback;
        QTest::newRow("SOCKS 5 without credentials to a proxy that demands them")
            << Both << demanding << true << loopback;
        // The proxy is given the name and refuses it with a SOCKS reply: no DNS error.
        QTest::newRow("SOCKS 5 server name the proxy cannot resolve")
            << Socket << SocksRoute(Program::Dante, TSocksLevel::Socks5) << true
            << std::string(LoopbackHostLookup::NeverResolves);
        const ProxyRoute demandingHttp =
            Demanding(HttpProxyRoute(Program::TinyProxy), "trader", "s3cret");
        QTest::newRow("HTTP proxy, wrong password")
            << Tunnel << WithUser(demandingHttp, "trader", "wrong") << true << loopback;
        QTest::newRow("HTTP proxy, no credentials") << Tunnel << demandingHttp << true << loopback;
        QTest::newRow("HTTP proxy not running")
            << Tunnel << HttpProxyRoute(Program::NotRunning) << true << loopback;
    }

    void failedAttemptClosesWithoutConnecting()
    {
        QFETCH(int, transports);
        QFETCH(ProxyRoute, route);
        QFETCH(bool, peerListening);
        QFETCH(std::string, serverHost);
        if (!Applies(transports))
            QSKIP("not a route of this transport");
        Attached a(route, serverHost, peerListening);
        QVERIFY2(a.Transport, qPrintable(a.Proxy.Error));
        TransportEventLog &log = a.Log;
        std::unique_ptr<TGenericServerConnection> &transport = a.Transport;

        QVERIFY(transport->Connect());
        QTRY_COMPARE_WITH_TIMEOUT(log.Count("closed"), 1, TrafficTimeout);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        // A running HTTP proxy answers the tunnel's request, and tinyproxy's status line is the
        // error text: 407 without credentials, 401 for wrong ones.
        QString errorText;
        if (route.Http && route.Running())
            errorText = route.User.empty()
                            ? "Tunnel refused: HTTP/1.0 407 Proxy Authentication Required"
                            : "Tunnel refused: HTTP/1.0 401 Unauthorized";
        QCOMPARE(log.ErrorTextsAtClose.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(log.ErrorTextsAtClose[0]), errorText);
        // The kind of the failure, which is all the user is told unless it is the tunnel's.
        TConnectionFailure failure = route.Proxy == ProxyRoute::Program::None
                                         ? TConnectionFailure::Refused
                                         : TConnectionFailure::ProxyRefused;
        if (route.Http && route.Running())
            failure = TConnectionFailure::TunnelRefused;
        else if (CurrentKind() == Kind::Socket && !route.ProxyUser.isEmpty())
            failure = TConnectionFailure::ProxyAuthentication;
        QCOMPARE(log.FailuresAtClose, std::vector<TConnectionFailure>{failure});
        QVERIFY(IsClosed(*transport));
        transport.reset();
        QCOMPARE(log.Count("closed"), 1);
        QCoreApplication::processEvents();
        QCOMPARE(a.Peer->Connections(), 0);
    }

    void peerEndingTheStreamClosesIt()
    {
        Attached a;
        TransportPeer *const peer = a.Peer.get();
        TransportEventLog &log = a.Log;
        TGenericServerConnection *const transport = a.Transport.get();
        QVERIFY(transport->Connect());
        QTRY_COMPARE(log.Count("connected"), 1);
        QTRY_VERIFY(peer->Reached());
        peer->End();
        QTRY_COMPARE(log.Count("closed"), 1);
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(log.FailuresAtClose, std::vector<TConnectionFailure>{TConnectionFailure::None});
        QVERIFY(IsClosed(*transport));

        // The owner may go on sending until it has seen the closure.
        transport->Send("after the end");
        transport->Close();
        // No second closure is to come: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(log.Count("closed"), 1);
        QVERIFY(peer->Upward().empty());
    }

    void closeEndsTheConnection_data()
    {
        QTest::addColumn<bool>("waitForConnected");
        QTest::newRow("right after Connect") << false;
        QTest::newRow("once connected") << true;
    }

    void closeEndsTheConnection()
    {
        QFETCH(bool, waitForConnected);
        Attached a;
        TransportPeer *const peer = a.Peer.get();
        TransportEventLog &log = a.Log;
        TGenericServerConnection *const transport = a.Transport.get();
        QVERIFY(transport->Connect());
        if (waitForConnected) {
            QTRY_COMPARE(log.Count("connected"), 1);
            QTRY_VERIFY(peer->Reached());
        }
        transport->Close();
        QTRY_COMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Count("connected"), waitForConnected ? 1 : 0);
        if (waitForConnected)
            QTRY_VERIFY(!peer->StreamOpen());
        transport->Close();
        // No second closure is to come: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Count("connected"), waitForConnected ? 1 : 0);
    }

    void destructorReportsTheClosureUnlessReported_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<int>("closedByDestructor");
        QTest::newRow("never connected") << false << QString() << 1;
        QTest::newRow("connected") << true << QString() << 1;
        QTest::newRow("already closed by the peer") << true << QString("peer") << 0;
        QTest::newRow("already closed by the owner") << true << QString("owner") << 0;
    }

    void destructorReportsTheClosureUnlessReported()
    {
        QFETCH(bool, connect);
        QFETCH(QString, closedBy);
        QFETCH(int, closedByDestructor);
        Attached a;
        TransportPeer *const peer = a.Peer.get();
        TransportEventLog &log = a.Log;
        std::unique_ptr<TGenericServerConnection> &transport = a.Transport;
        if (connect) {
            QVERIFY(transport->Connect());
            QTRY_COMPARE(log.Count("connected"), 1);
            QTRY_VERIFY(peer->Reached());
        }
        if (closedBy == "peer")
            peer->End();
        else if (closedBy == "owner")
            transport->Close();
        if (!closedBy.isEmpty())
            QTRY_COMPARE(log.Count("closed"), 1);
        const int before = log.Count("closed");
        transport.reset();
        QCOMPARE(log.Count("closed") - before, closedByDestructor);
        if (connect)
            QTRY_VERIFY(!peer->StreamOpen());
    }

    void ownerFailingInsideTheDestructorIsReported()
    {
        QFETCH_GLOBAL(QString, unit);
        ReportCollector reports;
        Attached a;
        a.Transport->OnSessionClosed = [](TGenericServerConnection *) {
            throw Exception("owner failed");
        };
        a.Transport.reset();
        // The place as the compiler names it: the unit's file and the destructor.
        const QString location = CurrentKind() == Kind::Socket
                                     ? "TSocketServerConnection::~TSocketServerConnection"
                                     : "THttpTunnel::~THttpTunnel";
        QCOMPARE(reports.Lines,
                 std::vector<std::string>{"Class=Exception, Message=owner failed, Location=" +
                                          unit.toStdString() + ", " + location.toStdString()});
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
        Attached a;
        TransportPeer *const peer = a.Peer.get();
        std::unique_ptr<TGenericServerConnection> &transport = a.Transport;
        const TGenericServerConnection *const made = transport.get();
        std::vector<std::string> events;
        const auto handler = [&](const std::string &name) {
            return [&, name](TGenericServerConnection *sender) {
                QCOMPARE(sender, made);
                events.push_back(name);
                if (name == event) {
                    events.push_back("freed");
                    transport.reset();
                }
            };
        };
        transport->OnSessionConnected = handler("connected");
        transport->OnDataAvailable = handler("data");
        transport->OnSessionClosed = handler("closed");
        QVERIFY(transport->Connect());
        QTRY_VERIFY(peer->Reached());
        peer->Write("bytes");
        peer->End();

        QTRY_VERIFY(!transport);
        const auto freed = std::find(events.begin(), events.end(), "freed");
        QVERIFY(freed != events.end());
        QCOMPARE(*(freed - 1), event);
        // The closure is reported once, by the destructor when it comes first.
        QCOMPARE(std::count(events.begin(), events.end(), "closed"), 1);
        // Nothing is to follow the freeing: only time can show that nothing did.
        QTest::qWait(50);
        QCOMPARE(events.back(), event == "closed" ? std::string("freed") : std::string("closed"));
    }

    void secondConnectIsAnAssertion()
    {
        QFETCH_GLOBAL(QString, unit);
        Attached a;
        QVERIFY(a.Transport->Connect());
        try {
            a.Transport->Connect();
            QFAIL("a second Connect was accepted");
        } catch (const EAssertionFailed &e) {
            QCOMPARE(e.Message(), std::string("Assertion failure"));
            QVERIFY2(QString(e.File()).contains(unit), e.File());
        }
    }

    void sendBeforeConnectedIsAnAssertion()
    {
        Attached a;
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, a.Transport->Send("before Connect"));
        QVERIFY(a.Transport->Connect());
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, a.Transport->Send("while connecting"));
    }
};

QTEST_GUILESS_MAIN(tst_TransportContract)
#include "tst_TransportContract.moc"
