/*
 * Sends login and subscription through a local proxy, kills the proxy once alerts flow, and then
 * tries the dead port several times. One server serves the whole scenario and one TAlertSequence
 * follows all its conversations, so an alert from a conversation already replaced shows up as
 * stale. In the end the server's log tells whether any connection came past the proxy.
 */
#include "ProxySoak.h"

#include "AlertSequence.h"
#include "AlertServerProcess.h"
#include "EventPump.h"
#include "ProxyServer.h"
#include "ResidentMemory.h"
#include "SoakReport.h"
#include "SoakScenarios.h"
#include "pravel/connection/MainConnection.h"
#include "shared/wire/TalkWithServer.h"

#include <QJsonObject>

namespace {

using namespace std::chrono_literals;
using TState = TTalkWithServer::TState;

const QStringList ServerArguments{"--rate", "500", "--sequence", "--seed", "7"};
const int AlertsThroughProxy = 20;
const int DeadProxyAttempts = 3;
const auto TrafficCap = 10s;
const auto ClosureCap = 10s;
// Time for a connection that should not exist to show up in the server's log all the same.
const auto Settle = 200ms;

// A conversation that logs in and subscribes the way the main connection does, through the
// scenario's proxy.
class TProxiedConversation
{
public:
    // The callbacks are set and the requests queued before Connect, so no answer can come ahead of
    // its handler. They hold this object's address and the sequence's, so the object must stay
    // where it is and the sequence must outlive it.
    TProxiedConversation(const TSoakScenario &scenario, const AlertServerProcess &server,
                         quint16 proxyPort, TAlertSequence &sequence)
    {
        const TSoakProxy &proxy = scenario.Proxy;
        TConnectionSettings &settings = Conversation.Settings;
        // A scenario without a SOCKS level goes through the HTTP tunnel instead, which has a URL
        // in place of a server address.
        if (proxy.SocksLevel == TSocksLevel::None) {
            settings.UseHttpTunnel = true;
            settings.HttpTunnelUrl = server.TunnelUrl();
            settings.Proxy = "127.0.0.1";
            settings.ProxyPort = proxyPort;
            settings.ProxyUsername = proxy.User.toStdString();
            settings.ProxyPassword = proxy.Password.toStdString();
            // Unset, every POST would be aborted at the tunnel's next tick.
            settings.SendTimeout = 10s;
        } else {
            Conversation.ServerAddress = server.Address();
            settings.SocksServer = "127.0.0.1";
            settings.SocksPort = proxyPort;
            settings.SocksLevel = proxy.SocksLevel;
            settings.SocksUsercode = proxy.User.toStdString();
            settings.SocksPassword = proxy.Password.toStdString();
        }
        Conversation.OnConnected = [this] { Connected = true; };
        Conversation.SendRequest(MakeMessageToServer("command", "login", "username", "soak",
                                                     "password", "soak", "session_id", ""),
                                 true);
        Conversation.SendRequest(
            MakeMessageToServer("command", "listen_for_alerts"), true,
            [this, &sequence](bool success, const std::string &text, const TMessageToServer &) {
                if (!success)
                    return;
                ++Alerts;
                sequence.Alert(text);
            });
        Conversation.SendRequest(MakeMessageToServer("command", "add_alert_category", "category",
                                                     TMainConnection::AlertCategory),
                                 false);
        Conversation.Connect();
    }

    bool Closed() const { return Conversation.State() == TState::Closed; }

    TTalkWithServer Conversation;
    bool Connected = false;
    int Alerts = 0;
};

// Runs one conversation through the live proxy until alerts flow; false when they did not.
bool CarriesAlerts(TProxiedConversation &conversation)
{
    // The wait also ends when the conversation closes, to save the rest of the cap. That is why
    // the number of alerts is tested once more afterwards: a conversation closed after 5 alerts
    // ends the wait but does not count as carrying.
    return RunEventsUntil(
               [&conversation] {
                   return conversation.Alerts >= AlertsThroughProxy || conversation.Closed();
               },
               TrafficCap) &&
           conversation.Alerts >= AlertsThroughProxy;
}

// Needs the port of a proxy already killed. Each attempt must close by itself without having
// connected, and the server's connection count, taken before the first attempt, must be the same
// after the settling time.
void TryDeadProxy(const TSoakScenario &scenario, const AlertServerProcess &server,
                  quint16 proxyPort, TAlertSequence &sequence, TSoakReport &report)
{
    const int connections = server.Connections();
    for (int attempt = 0; attempt < DeadProxyAttempts; ++attempt) {
        TProxiedConversation dead(scenario, server, proxyPort, sequence);
        report.Add("dead_proxy_attempts");
        report.Check(RunEventsUntil([&dead] { return dead.Closed(); }, ClosureCap),
                     "an attempt through the dead proxy did not end");
        report.Check(!dead.Connected, "an attempt through the dead proxy connected");
    }
    RunEventsFor(Settle);
    report.Check(server.Connections() == connections,
                 "an attempt through the dead proxy reached the server");
}

} // namespace

void RunProxyScenario(const TSoakScenario &scenario, const TSoakBudget &budget, TSoakReport &report,
                      TMemoryFigures &memory)
{
    // The same test as in TProxiedConversation, so that the server offers a tunnel exactly when
    // the conversations ask for its URL.
    const bool tunnel = scenario.Proxy.SocksLevel == TSocksLevel::None;
    AlertServerProcess server(ServerArguments, tunnel);
    if (!server.Start()) {
        report.Check(false,
                     "the alert server did not start: " + server.ErrorString().toStdString());
        return;
    }
    TAlertSequence sequence;
    // Every round starts the proxy afresh (on a new port) and lets it die, except the last, which
    // ends with the recovery of the one before.
    for (int round = 0;; ++round) {
        // Round 0 has nothing to recover from and counts as no cycle; from round 1 on, the round
        // number equals the cycles done. With a budget spent at 2, three proxies are started, two
        // are killed, and the report shows 2 cycles, 2 recoveries and 6 dead attempts.
        ProxyServer proxy(scenario.Proxy.Kind, scenario.Proxy.User, scenario.Proxy.Password);
        if (!proxy.Start()) {
            report.Check(false, "the proxy did not start: " + proxy.ErrorString().toStdString());
            break;
        }
        const quint16 port = proxy.Port();
        {
            // The inner block destroys the live conversation before the dead attempts begin, and
            // on the break before its proxy goes.
            TProxiedConversation live(scenario, server, port, sequence);
            const bool carries = CarriesAlerts(live);
            report.Check(carries, "no alerts came through the proxy");
            if (round > 0) {
                report.Add("recoveries", carries ? 1 : 0);
                report.Add("cycles");
                memory.CycleDone();
                if (budget.Spent(round))
                    break;
            }
            proxy.Kill();
            report.Add("faults_injected");
            // The kill must reach the client as a closed conversation within the cap; one left
            // open would wait on a proxy that no longer exists.
            report.Check(RunEventsUntil([&live] { return live.Closed(); }, ClosureCap),
                         "a conversation outlived its proxy");
        }
        TryDeadProxy(scenario, server, port, sequence, report);
    }
    RunDeferredDeletions();

    // Through a live proxy or a dead one, never straight to the server.
    const QString proxied = ProxyServer::OutgoingAddress().toString() + ':';
    // The colon ends the address, so that a peer whose address merely begins with the same digits,
    // .12 against .1, is not taken for the proxy.
    for (const QJsonObject &record : server.Records("connected"))
        if (!record.value("peer").toString().startsWith(proxied))
            report.Add("direct_connections");
    // Adding nothing still enters the figure when no record matched.
    report.Add("direct_connections", 0);
    report.Check(report.Get("direct_connections") == 0, "the server saw a direct connection");
    sequence.Report(report);
}
