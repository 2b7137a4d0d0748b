/*
 * Drives a main connection tick by tick, on a clock of the soak's own, against a server that
 * breaks off, falls silent, answers STOP or is not there yet, and checks how the connection
 * recovers. TSessionDriver turns the event loop, records in Observe what has changed and advances
 * the connection in Tick; a conversation dropped in one tick must have its successor by the next.
 * Where a server ran from the start, the driver is finished first and its records are then
 * compared with TServerView, which waits for the connections to close before it reads the server's
 * log.
 */
#include "SessionSoak.h"

#include "AlertSequence.h"
#include "AlertServerProcess.h"
#include "EventPump.h"
#include "ResidentMemory.h"
#include "SoakReport.h"
#include "SoakScenarios.h"
#include "TestSupport.h"
#include "pravel/connection/MainConnection.h"

#include <QJsonObject>

#include <map>
#include <memory>
#include <set>

namespace {

using namespace std::chrono_literals;
using TClock = TMainConnection::TClock;
using TState = TTalkWithServer::TState;

// Variant arguments come later and win, so a variant may set its own rate.
const QStringList CommonServerArguments{"--rate", "2000", "--sequence", "--seed", "7"};
// A loopback server answers a login within milliseconds; far beyond that the run has stalled.
const auto LoginCap = 5s;
const auto ClosureCap = 5s;
// How long a stopped session is watched for a reconnection that must not come.
const int StoppedTicks = 30;
const char StopPrefix[] = "STOP\r\n";
const char SessionPrefix[] = "SESSION ID\r\n";

// How a conversation ended, as Tick judges it: Server when it was already closed before the tick
// that dropped it, Watchdog when that tick dropped it while still open. Soak marks one given up by
// Reset or Finish, and Live one still under way.
enum class TEndedBy
{
    Live,
    Server,
    Watchdog,
    Soak
};

// One entry per conversation the driver saw, in order; the last belongs to the current one while
// m_open holds.
struct TConversationRecord
{
    // The session id of its login answer; empty while none came.
    std::string SessionId;
    // Set once, so that a stopped replacement counts as one cycle however often Observe runs.
    bool Stopped = false;
    // Made because the one before ended or went quiet.
    bool Replacement = false;
    TEndedBy EndedBy = TEndedBy::Live;
};

// The main connection on the soak's clock, and what the soak saw of its conversations.
class TSessionDriver
{
public:
    // The connection reads its time from m_now through the callback, so time passes for it as Tick
    // advances it, not as the machine runs. m_now is declared before m_connection and therefore
    // exists before it and outlives it. Both callbacks hold this driver's address, so it must not
    // be moved.
    TSessionDriver(const TSoakScenario &scenario, TSoakReport &report, std::string address)
        : m_scenario(scenario), m_report(report),
          m_connection(std::make_unique<TMainConnection>(
              TMainConnection::TOptions{std::move(address), [this] { return m_now; }, false}))
    {
        m_connection->AddAlertCallback(*m_connection, [this](const TAlertEntry &entry) {
            Sequence.Alert(std::string(entry.Text));
        });
    }

    TMainConnection &Connection() { return *m_connection; }

    void LogIn()
    {
        m_connection->SetUserName("soak");
        m_connection->SetPassword("soak");
        m_ticksSinceWatchdog = 0;
    }

    // The next conversation will be booked as a replacement. If a tick has already closed the
    // record, CloseRecord leaves its ending as it was.
    void Reset()
    {
        m_connection->Reset();
        CloseRecord(TEndedBy::Soak);
        m_expectingReplacement = true;
        m_ticksSinceWatchdog = 0;
    }

    // The event loop for the pace, what changed, and one tick. False when the run stalled.
    bool Step()
    {
        // Observe has to run between the event loop and the tick: it clears m_expectingReplacement
        // when the successor is there, and Tick reports a flag still set as a late recovery.
        RunEventsFor(m_scenario.TickPace);
        Observe();
        // A slow turn of a busy machine must not pass for a silent server: the watchdog counts
        // ticks, and the soak ticks far faster than the timer would.
        if (AwaitingLogin() && !RunEventsUntil(
                                   [this] {
                                       Observe();
                                       return !AwaitingLogin();
                                   },
                                   LoginCap)) {
            m_report.Check(false, "a login was not answered within 5 s");
            return false;
        }
        Tick();
        return true;
    }

    // Turns the event loop until a stopped session's conversation has ended.
    bool AwaitEnd()
    {
        // A conversation that is gone counts as ended just like one that is closed but not yet
        // dropped.
        return RunEventsUntil(
            [this] {
                Observe();
                const TTalkWithServer *conversation = m_connection->Conversation();
                return !conversation || conversation->State() == TState::Closed;
            },
            ClosureCap);
    }

    bool AwaitStop()
    {
        // Observing at every poll books the conversation that a Reset brought, and the STOP
        // itself, before the caller goes on to its checks.
        return RunEventsUntil(
            [this] {
                Observe();
                return m_connection->Stopped();
            },
            LoginCap);
    }

    // The session goes, and with it the last conversation.
    void Finish()
    {
        // Afterwards Records, Sequence and Cycles remain for the audits, but Connection, Step and
        // the waiting methods must not be called, since they would reach through an empty pointer.
        CloseRecord(TEndedBy::Soak);
        m_connection.reset();
        RunDeferredDeletions();
    }

    // Replacements that logged in, or for a refused port replacements at all: the cycles.
    int Cycles = 0;
    std::vector<TConversationRecord> Records;
    TAlertSequence Sequence;

private:
    bool AwaitingLogin() const
    {
        // m_open is tested first because Records may still be empty. A closed conversation is not
        // waited for: no answer can come any more, and the next tick has to deal with it.
        const TTalkWithServer *conversation = m_connection->Conversation();
        return m_open && conversation && conversation->State() != TState::Closed &&
               Records.back().SessionId.empty() && !m_connection->Stopped();
    }

    // Does nothing when no record is open, so an ending already noted is not overwritten.
    void CloseRecord(TEndedBy how)
    {
        if (m_open)
            Records.back().EndedBy = how;
        m_open = false;
    }

    void Observe()
    {
        // A new conversation is recognised by there being one while no record is open, which
        // relies on Tick closing the record when the connection drops the old one.
        if (m_connection->Conversation() && !m_open) {
            Records.emplace_back();
            m_open = true;
            // Reads and clears the flag in one go, so that one ending accounts for one
            // replacement.
            if (std::exchange(m_expectingReplacement, false)) {
                Records.back().Replacement = true;
                m_report.Add("recoveries");
                // Nobody answers on a refused port, so a login cannot mark the cycle; the new
                // attempt itself does.
                if (m_scenario.Ending == TSoakEnding::RefusedPort)
                    ++Cycles;
            }
        }
        if (!m_open)
            return;
        // Taken after emplace_back, which may move the records in memory.
        TConversationRecord &record = Records.back();
        // The id of an earlier conversation may still stand in the connection; comparing with the
        // last one seen keeps it from passing for the new conversation's login. Only the first id
        // is entered in a record, so a replacement counts as one login.
        if (m_connection->SessionId() != m_sessionId) {
            m_sessionId = m_connection->SessionId();
            if (!m_sessionId.empty() && record.SessionId.empty()) {
                record.SessionId = m_sessionId;
                if (record.Replacement) {
                    m_report.Add("logins_after_recovery");
                    ++Cycles;
                }
            }
        }
        if (m_connection->Stopped() && !record.Stopped) {
            record.Stopped = true;
            if (record.Replacement)
                ++Cycles;
        }
    }

    void Tick()
    {
        // Everything about the old conversation is read before TimerTick, which may destroy it;
        // afterwards the pointer serves only to tell that there was one.
        const TTalkWithServer *before = m_connection->Conversation();
        const bool ended = before && before->State() == TState::Closed;
        const int ticksBefore = m_connection->TicksSinceResponse();
        // The flag was set by an earlier tick or a Reset, and a whole turn of the event loop has
        // passed since. A stopped session is exempt, as it must not reconnect.
        if (std::exchange(m_expectingReplacement, false) && !m_connection->Stopped()) {
            m_report.Add("late_recoveries");
            m_report.Check(false, "an ended conversation was not replaced before the next tick");
        }
        // One tick moves the clock by one full timer interval, however short the real pace is.
        m_now += TMainConnection::TimerInterval;
        m_connection->TimerTick();
        m_report.Add("ticks");
        ++m_ticksSinceWatchdog;
        // A counter that stood at the limit before the tick and is zero after it means that the
        // watchdog struck. The soak's own count already includes this tick, hence the limit plus
        // one in the check below.
        if (ticksBefore == TMainConnection::WatchdogTicks &&
            m_connection->TicksSinceResponse() == 0) {
            m_report.Add("watchdog_rebuilds");
            // Counted independently of the connection's own counter: no ping is ever answered,
            // so the watchdog must strike exactly every 25 ticks.
            if (m_scenario.Ending == TSoakEnding::IgnoredPings)
                m_report.Check(m_ticksSinceWatchdog == TMainConnection::WatchdogTicks + 1,
                               "the watchdog did not strike on the 25th tick without an answer");
            m_ticksSinceWatchdog = 0;
        }
        if (before && !m_connection->Conversation()) {
            CloseRecord(ended ? TEndedBy::Server : TEndedBy::Watchdog);
            if (ended)
                m_report.Add("ends_seen");
            // A stopped session gets no successor, so none is awaited.
            m_expectingReplacement = !m_connection->Stopped();
        }
    }

    const TSoakScenario &m_scenario;
    TSoakReport &m_report;
    TClock::time_point m_now{};
    std::unique_ptr<TMainConnection> m_connection;
    // True while the last record stands for the conversation under way.
    bool m_open = false;
    // Set when a conversation was dropped or reset, cleared by the Observe that finds the next
    // one, or by Tick when it came too late.
    bool m_expectingReplacement = false;
    std::string m_sessionId;
    int m_ticksSinceWatchdog = 0;
};

// What the server's log says about the connections, read once every closure is in it.
struct TServerView
{
    // Needs a finished driver, or its last connection stays open and the wait runs to its cap. At
    // the cap the log is read as it stands.
    explicit TServerView(const AlertServerProcess &server)
    {
        RunEventsUntil([&server] { return server.Closures() >= server.Connections(); }, ClosureCap);
        for (const QJsonObject &record : server.Records()) {
            const QString event = record.value("event").toString();
            const int connection = record.value("conn").toInt();
            if (event == "connected") {
                Connections.insert(connection);
            } else if (event == "fault") {
                Faulted.insert(connection);
            } else if (event == "closed") {
                AlertsSent[connection] = record.value("alerts_sent").toInt();
            } else if (event == "response") {
                const std::string body = record.value("body").toString().toLatin1().toStdString();
                // The array's size counts the closing zero, hence the minus one: 12 characters are
                // cut off and what follows is the session id, which links the server's connection
                // number to the client's record.
                if (body.starts_with(SessionPrefix))
                    ConnectionOf[body.substr(sizeof SessionPrefix - 1)] = connection;
                else if (body.starts_with(StopPrefix))
                    Stops.insert(connection);
            }
        }
        for (const AlertServerProcess::Request &request : server.Requests())
            if (request.Command() == "ping")
                Pinged.insert(request.Connection);
    }

    // The set is ordered, so its last element is the highest connection number; 0 when none
    // connected.
    int Last() const { return Connections.empty() ? 0 : *Connections.rbegin(); }

    std::set<int> Connections;
    std::set<int> Faulted;
    std::set<int> Stops;
    std::set<int> Pinged;
    std::map<int, int> AlertsSent;
    std::map<std::string, int> ConnectionOf;
};

// Every conversation the server broke must have ended for the client, and every conversation
// that ended must have been broken by the server, with all alerts sent before the break.
void AuditFaults(const TSoakScenario &scenario, const TSessionDriver &driver,
                 const TServerView &server, TSoakReport &report)
{
    report.Add("faults_injected", long(server.Faulted.size()));
    std::set<int> endedForClient;
    for (const TConversationRecord &record : driver.Records) {
        if (record.EndedBy != TEndedBy::Server && record.EndedBy != TEndedBy::Watchdog)
            continue;
        // The session id is the one thing both sides know. A conversation the watchdog dropped may
        // have had no login answer and is then passed over, whereas one the server ended must have
        // had one.
        const auto found = server.ConnectionOf.find(record.SessionId);
        if (record.EndedBy == TEndedBy::Server)
            report.Check(found != server.ConnectionOf.end(),
                         "a conversation ended by the server had no login answer");
        if (found == server.ConnectionOf.end())
            continue;
        const int connection = found->second;
        endedForClient.insert(connection);
        if (record.EndedBy != TEndedBy::Server)
            continue;
        report.Check(server.Faulted.contains(connection),
                     "a conversation ended without a fault of the server");
        if (!scenario.EveryAlertArrives)
            continue;
        const auto sent = server.AlertsSent.find(connection);
        const int last = driver.Sequence.Last(connection);
        // This finds alerts missing at the end of a conversation, where no later number shows a
        // gap: 40 sent and 37 the last to arrive make 3 lost. A negative difference fails its own
        // check and must not lower the sum, hence the maximum with zero.
        const int missing = sent == server.AlertsSent.end() ? 0 : sent->second - last;
        report.Add("frames_lost", std::max(missing, 0));
        report.Check(missing <= 0, "alerts sent before the fault did not arrive");
        report.Check(missing >= 0, "more alerts arrived than the server sent");
    }
    // The last connection is the one the soak ended itself; a fault on it may still be on its
    // way.
    for (const int connection : server.Faulted)
        report.Check(connection == server.Last() || endedForClient.contains(connection),
                     "a fault of the server left the client's conversation running");
}

void RunFaultVariant(const TSoakScenario &scenario, const QStringList &arguments,
                     const TSoakBudget &budget, TSoakReport &report, TMemoryFigures &memory)
{
    AlertServerProcess server(CommonServerArguments + arguments);
    if (!server.Start()) {
        report.Check(false,
                     "the alert server did not start: " + server.ErrorString().toStdString());
        return;
    }
    report.Add("variants");
    TSessionDriver driver(scenario, report, server.Address());
    driver.LogIn();
    // Ends when the budget is spent or a login stalled. CycleDone is called after every step from
    // the first cycle on, but the first successful measurement stays the baseline.
    while (!budget.Spent(driver.Cycles) && driver.Step())
        if (driver.Cycles > 0)
            memory.CycleDone();
    report.Add("cycles", driver.Cycles);
    driver.Finish();
    const TServerView view(server);
    driver.Sequence.Report(report);
    if (scenario.Ending == TSoakEnding::ServerFault) {
        AuditFaults(scenario, driver, view, report);
    } else {
        // Every connection but the last had its pings ignored until the watchdog struck.
        report.Add("faults_injected", long(view.Pinged.size() - view.Pinged.count(view.Last())));
        report.Check(report.Get("watchdog_rebuilds") > 0, "the watchdog never struck");
        report.Check(report.Get("ends_seen") == 0,
                     "a conversation ended although pings only went unanswered");
    }
}

void RunStopScenario(const TSoakScenario &scenario, const TSoakBudget &budget, TSoakReport &report,
                     TMemoryFigures &memory)
{
    AlertServerProcess server(CommonServerArguments + scenario.Variants.front());
    if (!server.Start()) {
        report.Check(false,
                     "the alert server did not start: " + server.ErrorString().toStdString());
        return;
    }
    report.Add("variants");
    const std::string stopText = scenario.Variants.front().last().toStdString();
    TSessionDriver driver(scenario, report, server.Address());
    driver.LogIn();
    // Cycle 0 is the plain first login and counts as none. With a budget spent at 3 there are two
    // Resets, so 2 cycles and 2 recoveries against 3 STOP answers, which is what the checks at the
    // end compare.
    for (int cycle = 0; !budget.Spent(cycle); ++cycle) {
        if (cycle > 0)
            driver.Reset();
        if (!driver.AwaitStop()) {
            report.Check(false, "the STOP answer did not arrive within 5 s");
            break;
        }
        report.Check(driver.Connection().StatusText() == stopText,
                     "the status line does not show the STOP text");
        if (!driver.AwaitEnd()) {
            report.Check(false, "the server's close after STOP did not end the conversation");
            break;
        }
        // Counted after the conversation has ended, so that any further connection during the
        // watched ticks is one the stopped session made.
        const int connections = server.Connections();
        for (int tick = 0; tick < StoppedTicks; ++tick)
            driver.Step();
        report.Check(!driver.Connection().Conversation(),
                     "a stopped session made a new conversation");
        report.Check(server.Connections() == connections, "a stopped session reconnected");
        if (cycle > 0)
            memory.CycleDone();
        report.Add("cycles", cycle > 0 ? 1 : 0);
    }
    driver.Finish();
    const TServerView view(server);
    report.Add("faults_injected", long(view.Stops.size()));
    report.Check(view.Pinged.empty(), "a stopped session pinged");
    report.Check(report.Get("recoveries") == report.Get("cycles"),
                 "a Reset after STOP did not bring a new conversation");
    report.Check(long(view.Stops.size()) == report.Get("cycles") + 1,
                 "a conversation after Reset did not log in");
}

void RunRefusedScenario(const TSoakScenario &scenario, const TSoakBudget &budget,
                        TSoakReport &report, TMemoryFigures &memory)
{
    // No server of the soak listens here yet, so the attempts end by themselves and each ending
    // the driver sees counts as a fault.
    const quint16 port = FreeLoopbackPort();
    report.Add("variants");
    TSessionDriver driver(scenario, report, "127.0.0.1:" + std::to_string(port));
    driver.LogIn();
    while (!budget.Spent(driver.Cycles) && driver.Step())
        if (driver.Cycles > 0)
            memory.CycleDone();
    // Taken before the server starts, so the final recovery does not add to the cycles.
    report.Add("cycles", driver.Cycles);
    report.Add("faults_injected", report.Get("ends_seen"));

    // The server comes up on the port that refused: the next attempt must get through.
    AlertServerProcess server(CommonServerArguments + QStringList{"--port", QString::number(port)});
    if (!server.Start()) {
        // Someone else took the free port meanwhile; that says nothing about the client.
        report.Add("final_recovery_skipped");
        driver.Finish();
        return;
    }
    // The loop below waits for one login beyond this number, for at most four times the watchdog's
    // span in ticks.
    const int logins = int(report.Get("logins_after_recovery"));
    for (int step = 0; step < 4 * TMainConnection::WatchdogTicks; ++step) {
        if (report.Get("logins_after_recovery") > logins)
            break;
        driver.Step();
    }
    report.Check(report.Get("logins_after_recovery") > logins,
                 "no conversation got through once the server listened");
    driver.Finish();
    driver.Sequence.Report(report);
}

} // namespace

void RunSessionScenario(const TSoakScenario &scenario, const TSoakBudget &budget,
                        TSoakReport &report, TMemoryFigures &memory)
{
    switch (scenario.Ending) {
    case TSoakEnding::StopLogin:
        RunStopScenario(scenario, budget, report, memory);
        return;
    case TSoakEnding::RefusedPort:
        RunRefusedScenario(scenario, budget, report, memory);
        return;
    default:
        break;
    }
    const int variants = int(scenario.Variants.size());
    // Share is given the number of variants still to run, this one included: 3, 2 and 1 out of 3
    // for three variants.
    for (int i = 0; i < variants; ++i)
        RunFaultVariant(scenario, scenario.Variants[std::size_t(i)],
                        budget.Share(variants - i, variants), report, memory);
    // Step waits for a login before it ticks, so a run whose budget ends between two steps leaves
    // no replacement halfway, and the two sums can be compared over all variants.
    report.Check(report.Get("logins_after_recovery") == report.Get("recoveries"),
                 "a conversation that replaced an ended one did not log in");
}
