#include "pravel/connection/MainConnection.h"

#include "pravel/alerts/FieldLimits.h"
#include "shared/ErrorReports.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTime>

#include <algorithm>
#include <string_view>

namespace {

// The first two lines of a text broken at CR LF, CR or LF; a line break at the very end starts
// no further line.
struct TFirstLines
{
    int Count = 0;
    std::string_view First;
    std::string_view Second;
};

TFirstLines FirstLines(std::string_view text)
{
    TFirstLines lines;
    while (!text.empty() && lines.Count < 2) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        (lines.Count == 0 ? lines.First : lines.Second) = line;
        ++lines.Count;
        if (end == std::string_view::npos)
            break;
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

// The server's id for the session goes back with every login, so only a short printable one is
// kept.
bool IsUsableSessionId(std::string_view id)
{
    return id.size() <= MaxSessionIdBytes &&
           std::all_of(id.begin(), id.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

} // namespace

QString TimeFormatWithoutZone(const QString &format)
{
    // Qt appends the zone ("t") to the long format; the status shows the time of day only.
    QString kept;
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || ch != QLatin1Char('t'))
            kept += ch;
    }
    return kept.simplified();
}

TMainConnection::TMainConnection() : TMainConnection(TOptions()) {}

TMainConnection::TMainConnection(TOptions options)
    : m_now(std::move(options.Now)), m_serverAddress(std::move(options.ServerAddress)),
      m_configureConversation(std::move(options.ConfigureConversation))
{
    m_wakeUp.OnWakeUp = [this] { StartConversation(); };
    m_timer.setInterval(TimerInterval);
    connect(&m_timer, &QTimer::timeout, this, &TMainConnection::TimerTick);
    if (options.RunTimer)
        m_timer.start();
}

TMainConnection::~TMainConnection()
{
    // The pings still waiting fail while the conversation goes; nobody is to hear of it.
    OnStatusChange = nullptr;
    DropConversation();
}

TMainConnection &TMainConnection::GetInstance()
{
    // Never destroyed: it would otherwise go after the event loop it needs.
    static TMainConnection *const instance = new TMainConnection;
    return *instance;
}

void TMainConnection::SetUserName(const std::string &value)
{
    if (value == m_userName && !m_stopped)
        return;
    m_userName = value;
    Reset();
}

void TMainConnection::SetPassword(const std::string &value)
{
    if (value == m_password && !m_stopped)
        return;
    m_password = value;
    Reset();
}

void TMainConnection::Reset()
{
    m_ticksSinceResponse = 0;
    RestartConversation();
    m_stopped = false;
    m_sessionId.clear();
    m_health.Restart(m_now());
    PublishHealth();
    // Last, because the ping failed by the restart has just written its time there.
    SetStatusText(std::string());
}

void TMainConnection::RouteAlerts(int windowId, const QObject &receiver, TAlertCallback callback)
{
    AddAlertRoute({windowId, &receiver, std::move(callback)});
}

void TMainConnection::AddAlertCallback(const QObject &receiver, TAlertCallback callback)
{
    AddAlertRoute({TAlertRoute::EveryWindow, &receiver, std::move(callback)});
}

void TMainConnection::AddAlertRoute(TAlertRoute route)
{
    // The routes of receivers that went are dropped here, never while an alert is handed out.
    if (m_alertsHandedOut == 0)
        std::erase_if(m_alertRoutes, [](const TAlertRoute &route) { return !route.Receiver; });
    m_alertRoutes.push_back(std::move(route));
}

void TMainConnection::AlertsArrived(bool success, const std::string &response,
                                    const TMessageToServer &)
{
    if (!success)
        return;
    m_health.AlertArrived(m_now());
    PublishHealth();
    const TAlertEntry entry(response);
    const int windowId = entry.WindowId;
    // Listeners registered meanwhile hear only later alerts.
    ++m_alertsHandedOut;
    const auto handedOut = qScopeGuard([this] { --m_alertsHandedOut; });
    const std::size_t count = m_alertRoutes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const TAlertRoute &route = m_alertRoutes[i];
        if ((route.WindowId != windowId && route.WindowId != TAlertRoute::EveryWindow) ||
            !route.Receiver || !route.Callback)
            continue;
        try {
            route.Callback(entry);
        } catch (...) {
            // One broken window must not keep the alert from the others.
        }
    }
}

TRequestHandle TMainConnection::SendRequest(TMessageToServer message, TResponseCallback callback)
{
    return GetConversation(true)->SendRequest(std::move(message), false, std::move(callback));
}

void TMainConnection::CancelCallback(const TRequestHandle &handle)
{
    if (m_conversation)
        m_conversation->CancelCallback(handle);
}

void TMainConnection::TimerTick()
{
    if (m_conversation && m_conversation->State() == TTalkWithServer::TState::Closed) {
        m_conversation.reset();
        if (HaveCredentials() && !m_stopped)
            m_wakeUp.RequestWakeUp();
    }
    if (m_stopped || !HaveCredentials())
        return;
    CheckPing();
    m_health.Tick(m_now());
    PublishHealth();
    if (++m_ticksSinceResponse > WatchdogTicks) {
        m_ticksSinceResponse = 0;
        RestartConversation();
    }
}

void TMainConnection::SetStatusText(const std::string &text)
{
    if (text == m_statusText)
        return;
    m_statusText = text;
    if (!OnStatusChange)
        return;
    try {
        OnStatusChange();
    } catch (...) {
        // The status line is a display; its failure changes nothing in the session.
    }
}

bool TMainConnection::HaveCredentials() const
{
    return !m_userName.empty() && !m_password.empty();
}

void TMainConnection::CheckPing()
{
    if (!m_conversation || !(m_now() > m_nextPingTime))
        return;
    // A late answer to the previous ping must not count as the completion of this one.
    CancelCallback(m_pingHandle);
    m_pingHandle = SendRequest(MakeMessageToServer("command", "ping", "response", '1'),
                               [this](bool success, const std::string &, const TMessageToServer &) {
                                   PingResponse(success);
                               });
    ScheduleNextPing();
}

void TMainConnection::ScheduleNextPing()
{
    m_nextPingTime = m_now() + PingInterval;
}

TTalkWithServer *TMainConnection::GetConversation(bool create)
{
    if (create && !m_conversation) {
        CreateConversation();
        m_wakeUp.RequestWakeUp();
    }
    return m_conversation.get();
}

void TMainConnection::CreateConversation()
{
    ScheduleNextPing();
    RearmFieldReports();
    m_conversation = std::make_unique<TTalkWithServer>();
    m_conversation->OnDebug = [this](const std::string &text) {
        if (OnDebugText)
            OnDebugText(text);
    };
    m_conversation->ServerAddress = m_serverAddress;
    if (m_configureConversation)
        m_configureConversation(*m_conversation);
    m_conversation->OnConnected = [this] {
        m_health.Connected(m_now());
        PublishHealth();
    };
    m_conversation->OnClosed = [this] { ConversationClosed(); };
    SendLogin();
}

void TMainConnection::DropConversation()
{
    if (!m_conversation)
        return;
    m_conversation->OnClosed = nullptr;
    m_conversation->OnResponse = nullptr;
    // Forgotten before it goes, so that the callbacks it fails on its way out find no
    // conversation to use.
    std::unique_ptr<TTalkWithServer> conversation = std::move(m_conversation);
    conversation.reset();
}

void TMainConnection::RestartConversation()
{
    DropConversation();
    m_wakeUp.RequestWakeUp();
}

void TMainConnection::StartConversation()
{
    if (!m_conversation)
        CreateConversation();
    if (m_conversation->State() != TTalkWithServer::TState::Initial)
        return;
    m_health.Attempt(m_now());
    PublishHealth();
    m_conversation->Connect();
}

void TMainConnection::SendLogin()
{
    if (!HaveCredentials() || m_stopped)
        return;
    m_conversation->SendRequest(
        MakeMessageToServer("command", "login", "username", m_userName, "password", m_password,
                            "session_id", m_sessionId),
        true, [this](bool success, const std::string &response, const TMessageToServer &) {
            LoginResponse(success, response);
        });
    m_conversation->SendRequest(
        MakeMessageToServer("command", "listen_for_alerts"), true,
        [this](bool success, const std::string &response, const TMessageToServer &request) {
            AlertsArrived(success, response, request);
        });
    m_conversation->SendRequest(
        MakeMessageToServer("command", "add_alert_category", "category", AlertCategory), false);
}

void TMainConnection::LoginResponse(bool success, const std::string &response)
{
    if (!success)
        return;
    try {
        const TFirstLines lines = FirstLines(response);
        if (lines.Count == 0)
            return;
        if (lines.First == "STOP") {
            m_stopped = true;
            if (lines.Count >= 2)
                SetStatusText(std::string(CutToBytes(lines.Second, MaxStatusBytes)));
            m_health.Stop(m_now(), lines.Count >= 2
                                       ? std::string(CutToBytes(lines.Second, MaxStatusBytes))
                                       : std::string());
            PublishHealth();
        } else if (lines.First == "SESSION ID" && lines.Count >= 2) {
            if (IsUsableSessionId(lines.Second))
                m_sessionId = lines.Second;
            else
                DebugOutput("Invalid data from server: a session id of " +
                            std::to_string(lines.Second.size()) +
                            " bytes that is too long or not printable; the previous one is kept.");
            m_health.Answered(m_now());
            PublishHealth();
        }
    } catch (...) {
        // A login answer that cannot be read leaves the session as it was.
    }
}

void TMainConnection::PingResponse(bool success)
{
    // A ping failed by the end of its conversation still counts for the watchdog and the status
    // line, as it always has; only a real answer counts for the health.
    if (success) {
        m_health.Answered(m_now());
        PublishHealth();
    }
    m_ticksSinceResponse = 0;
    const QLocale locale = QLocale::system();
    SetStatusText("Working:  " +
                  locale
                      .toString(QTime::currentTime(),
                                TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)))
                      .toStdString());
}

void TMainConnection::ConversationClosed()
{
    const TTalkWithServer *conversation = m_conversation.get();
    if (!conversation)
        return;
    m_health.Lost(m_now(), conversation->Failure(), conversation->ErrorMessage());
    PublishHealth();
}

void TMainConnection::AddHealthObserver(THealthObserver observer)
{
    m_healthObservers.push_back(std::move(observer));
}

void TMainConnection::PublishHealth()
{
    if (!m_health.TakeChange())
        return;
    // A copy: an observer may cause the next change while the others still hear of this one.
    const TFeedHealthStatus status = m_health.Status();
    const std::size_t count = m_healthObservers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!m_healthObservers[i])
            continue;
        try {
            m_healthObservers[i](status);
        } catch (...) {
            // A display's failure changes nothing in the session.
        }
    }
}
