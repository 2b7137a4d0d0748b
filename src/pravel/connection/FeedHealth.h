#pragma once

#include "shared/transport/ConnectionFailure.h"

#include <chrono>
#include <string>
#include <utility>

// The health of the alert feed. Only Live means the rows on screen are current.
enum class TFeedState
{
    // No session yet: no credentials given.
    Idle,
    Connecting,
    Live,
    // Pings answered but no alert for a while: a slow market, not a fault.
    Quiet,
    // Pings unanswered for longer than two ping intervals; the watchdog rebuilds soon.
    NoAnswer,
    Disconnected,
    // The server said STOP; nothing more is tried until the user logs in again.
    Stopped
};

struct TFeedHealthStatus
{
    using TClock = std::chrono::steady_clock;

    TFeedState State = TFeedState::Idle;
    // When the state began, on the monotonic clock and on the wall clock (for display).
    TClock::time_point Since{};
    std::chrono::system_clock::time_point SinceWall{};
    // When the feed last stopped being current; zero while it is, or before it ever was.
    std::chrono::system_clock::time_point StaleSinceWall{};
    // Connecting: the attempt number since the feed was last live (from 1).
    int Attempt = 0;
    // Disconnected and NoAnswer: the conversations tried since the loss.
    int Retries = 0;
    TConnectionFailure Reason = TConnectionFailure::None;
    // The STOP text, or the transport's own words for a loss whose kind says too little.
    std::string Detail;

    // The rows on screen are current: live, or quiet with pings answered.
    bool IsCurrent() const { return State == TFeedState::Live || State == TFeedState::Quiet; }
    // Rows received while the feed was current and shown since it stopped being so are stale.
    bool IsStale() const { return !IsCurrent() && StaleSinceWall != decltype(StaleSinceWall)(); }
    bool operator==(const TFeedHealthStatus &) const = default;
};

// "refused", "DNS error", ... as shown to the user: the only place a loss is put into words.
std::string FeedLossReasonText(TConnectionFailure reason);
// Whether the loss is shown with the transport's own words after its kind's.
bool FeedLossShowsDetail(TConnectionFailure reason);

// The state in a few words, without its time: "Live", "Connecting (attempt 2)",
// "Disconnected: refused, retry 3", "Stopped: TEXT".
std::string FeedHealthText(const TFeedHealthStatus &status);

// The feed's health as a state machine over what the session sees: attempts, answers, alerts,
// losses, a STOP and the passing of time. Every event takes the monotonic time it happened at,
// so a test can walk through minutes in an instant.
class TFeedHealth
{
public:
    using TClock = TFeedHealthStatus::TClock;

    // The interval at which the session pings.
    explicit TFeedHealth(std::chrono::milliseconds pingInterval);

    // No answer for longer than this after an attempt or the last answer is "no answer".
    std::chrono::milliseconds NoAnswerAfter() const { return 2 * m_pingInterval; }
    // No alert for this long while pings are answered is "quiet".
    static constexpr std::chrono::seconds QuietAfter{60};

    // The session starts over (new credentials, a reset): back to Idle, counts cleared.
    void Restart(TClock::time_point now);
    // A conversation starts connecting.
    void Attempt(TClock::time_point now);
    // The conversation reached the server (through the proxy, if any).
    void Connected(TClock::time_point now);
    // The server answered a login or a ping.
    void Answered(TClock::time_point now);
    void AlertArrived(TClock::time_point now);
    // The conversation ended without us ending it; detail is its own account, kept only where
    // the kind alone says too little.
    void Lost(TClock::time_point now, TConnectionFailure reason, const std::string &detail = {});
    void Stop(TClock::time_point now, const std::string &text);
    // The passing of time: answers and alerts overdue.
    void Tick(TClock::time_point now);

    const TFeedHealthStatus &Status() const { return m_status; }
    // True once per change of status, for the caller to publish it.
    bool TakeChange() { return std::exchange(m_changed, false); }

private:
    void Enter(TFeedState state, TClock::time_point now);

    std::chrono::milliseconds m_pingInterval;
    TFeedHealthStatus m_status;
    TClock::time_point m_lastAnswer{};
    TClock::time_point m_lastAttempt{};
    TClock::time_point m_lastAlert{};
    int m_attempts = 0;
    bool m_changed = false;
};
