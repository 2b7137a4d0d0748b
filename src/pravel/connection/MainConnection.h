#pragma once

#include "pravel/alerts/AlertEntry.h"
#include "pravel/connection/FeedHealth.h"
#include "shared/MonotonicClock.h"
#include "shared/WakeMeSoon.h"
#include "shared/wire/TalkWithServer.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// The built-in alert server, as host, colon and port. The command line may name another.
inline constexpr char DefaultServerAddress[] = "localhost:9338";

// The time format without its time-zone parts; quoted text stays.
QString TimeFormatWithoutZone(const QString &format);

// One alert, read once by the connection: the text as received, the number of the window it
// names (-1 when it names none) and its fields. It lives for the call only.
using TAlertCallback = std::function<void(const TAlertEntry &entry)>;

// Hears every change of the feed's health.
using THealthObserver = std::function<void(const TFeedHealthStatus &status)>;

// The program's single session with the alert server. It keeps one conversation alive, logs in
// and subscribes on every new one, pings, rebuilds a conversation that ended or went quiet,
// publishes a status line and hands each alert text to the listeners of the window it names.
//
// A 500 ms timer drives the session; pings and the watchdog count on the monotonic clock, so a
// change of the wall clock never stops pings nor drops a connection.
class TMainConnection : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainConnection)

public:
    using TClock = std::chrono::steady_clock;
    using TNow = std::function<TClock::time_point()>;

    static constexpr std::chrono::milliseconds TimerInterval{500};
    static constexpr std::chrono::milliseconds PingInterval{4500};
    // The conversation is rebuilt on the tick after this many without a completed ping.
    static constexpr int WatchdogTicks = 24;
    static constexpr char AlertCategory[] = "PRAVEL-main";

    struct TOptions
    {
        std::string ServerAddress = DefaultServerAddress;
        TNow Now = &MonotonicNow;
        // Off, only calls of TimerTick advance the session, which lets a test run through
        // minutes of ticks in an instant.
        bool RunTimer = true;
        // Sets up each new conversation before it connects (a proxy, for one).
        std::function<void(TTalkWithServer &)> ConfigureConversation = {};
    };

    TMainConnection();
    explicit TMainConnection(TOptions options);
    ~TMainConnection() override;

    // The instance of the program, made on the first call; it lives until the process ends.
    static TMainConnection &GetInstance();

    // A value that differs from the stored one, or any value while stopped, is stored and
    // resets the session.
    void SetUserName(const std::string &value);
    void SetPassword(const std::string &value);
    // Drops the conversation, builds a new one on the next turn of the event loop and forgets
    // the session id, the stop and the status text.
    void Reset();

    // Takes effect with the next conversation.
    void SetServerAddress(std::string address) { m_serverAddress = std::move(address); }
    const std::string &ServerAddress() const { return m_serverAddress; }

    // Hands the alerts that name window windowId to callback, as long as receiver lives; a
    // receiver that goes takes its callback with it.
    void RouteAlerts(int windowId, const QObject &receiver, TAlertCallback callback);
    // Hands every alert to callback, whatever window it names, as long as receiver lives.
    void AddAlertCallback(const QObject &receiver, TAlertCallback callback);
    // The alert subscription's callback: reads response once into an entry and hands it to the
    // listeners of the window it names and to those of every alert, in registration order, each
    // shielded from the exceptions of the others. A failure calls nobody.
    void AlertsArrived(bool success, const std::string &response, const TMessageToServer &request);

    // Observers are called in registration order, each shielded from the exceptions of the
    // others; there is no way to remove one.
    void AddHealthObserver(THealthObserver observer);
    const TFeedHealthStatus &Health() const { return m_health.Status(); }

    const std::string &StatusText() const { return m_statusText; }
    // Called whenever StatusText changes; an exception it raises is swallowed.
    std::function<void()> OnStatusChange;
    // The conversation's diagnostic texts; unassigned, they go nowhere.
    std::function<void(const std::string &text)> OnDebugText;

    // Sends through the current conversation, making one (and connecting it on the next turn)
    // when there is none. The request is not kept after its response.
    TRequestHandle SendRequest(TMessageToServer message, TResponseCallback callback);
    void CancelCallback(const TRequestHandle &handle);

    // One step of the session, every 500 ms: discards an ended conversation, pings, and rebuilds
    // a conversation that has not completed a ping for too long.
    void TimerTick();

    const std::string &UserName() const { return m_userName; }
    const std::string &SessionId() const { return m_sessionId; }
    bool Stopped() const { return m_stopped; }
    int TicksSinceResponse() const { return m_ticksSinceResponse; }
    const TTalkWithServer *Conversation() const { return m_conversation.get(); }

private:
    void SetStatusText(const std::string &text);
    bool HaveCredentials() const;
    void CheckPing();
    void ScheduleNextPing();
    TTalkWithServer *GetConversation(bool create);
    void CreateConversation();
    void DropConversation();
    void RestartConversation();
    void StartConversation();
    void SendLogin();
    void LoginResponse(bool success, const std::string &response);
    void PingResponse(bool success);
    void ConversationClosed();
    void PublishHealth();

    std::string m_userName;
    std::string m_password;
    bool m_stopped = false;
    std::string m_sessionId;
    QTimer m_timer;
    int m_ticksSinceResponse = 0;
    std::unique_ptr<TTalkWithServer> m_conversation;
    TWakeMeSoon m_wakeUp;
    TNow m_now;
    TRequestHandle m_pingHandle;
    TClock::time_point m_nextPingTime;
    struct TAlertRoute
    {
        static constexpr int EveryWindow = -2; // beside -1, the number of no window
        int WindowId;
        QPointer<const QObject> Receiver;
        TAlertCallback Callback;
    };
    void AddAlertRoute(TAlertRoute route);
    // A deque, so that a listener registered while an alert is handed out leaves the others in
    // place.
    std::deque<TAlertRoute> m_alertRoutes;
    int m_alertsHandedOut = 0;
    std::string m_statusText;
    std::string m_serverAddress;
    std::function<void(TTalkWithServer &)> m_configureConversation;
    TFeedHealth m_health{PingInterval};
    std::deque<THealthObserver> m_healthObservers;
};
