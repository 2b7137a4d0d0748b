/*
 * Keeps one status for the feed, moved by the session's events and by the passing of time, and
 * puts it into words. A change of state goes through Enter, which wipes the status, so Attempt,
 * Reason and Detail are filled in after it. Events note when the last attempt, answer and alert
 * came; Tick compares those times with the limits, so NoAnswer and Quiet appear only while it is
 * being called. Changes gather in m_changed until the caller takes them.
 */
#include "pravel/connection/FeedHealth.h"

std::string FeedLossReasonText(TConnectionFailure reason)
{
    switch (reason) {
    case TConnectionFailure::None:
        return {};
    case TConnectionFailure::Refused:
        return "refused";
    case TConnectionFailure::DnsError:
        return "DNS error";
    case TConnectionFailure::ProxyRefused:
    case TConnectionFailure::ProxyAuthentication:
        return "proxy refused or failed authentication";
    case TConnectionFailure::ClosedByServer:
        return "closed by the server";
    case TConnectionFailure::InvalidData:
        return "invalid data from the server";
    case TConnectionFailure::TunnelRefused:
    case TConnectionFailure::InvalidSetting:
    case TConnectionFailure::Other:
        return "connection failed";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

bool FeedLossShowsDetail(TConnectionFailure reason)
{
    return reason == TConnectionFailure::TunnelRefused ||
           reason == TConnectionFailure::InvalidSetting || reason == TConnectionFailure::Other;
}

std::string FeedHealthText(const TFeedHealthStatus &status)
{
    switch (status.State) {
    case TFeedState::Idle:
        return "Not logged in";
    case TFeedState::Connecting:
        return "Connecting (attempt " + std::to_string(status.Attempt) + ")";
    case TFeedState::Live:
        return "Live";
    case TFeedState::Quiet:
        return "Quiet (no alerts)";
    case TFeedState::NoAnswer:
        return status.Retries == 0 ? std::string("No answer")
                                   : "No answer, retry " + std::to_string(status.Retries);
    case TFeedState::Disconnected: {
        // Other with the detail "timed out" after two retries reads "Disconnected: connection
        // failed (timed out), retry 2".
        std::string text = "Disconnected: " + FeedLossReasonText(status.Reason);
        if (FeedLossShowsDetail(status.Reason) && !status.Detail.empty())
            text += " (" + status.Detail + ")";
        if (status.Retries > 0)
            text += ", retry " + std::to_string(status.Retries);
        return text;
    }
    case TFeedState::Stopped:
        return "Stopped: " + status.Detail;
    }
    return {};
}

TFeedHealth::TFeedHealth(std::chrono::milliseconds pingInterval) : m_pingInterval(pingInterval) {}

void TFeedHealth::Enter(TFeedState state, TClock::time_point now)
{
    // Both are read before the status is replaced, which would lose them.
    const bool wasCurrent = m_status.IsCurrent();
    const auto staleSince = m_status.StaleSinceWall;
    m_status = TFeedHealthStatus();
    m_status.State = state;
    m_status.Since = now;
    m_status.SinceWall = std::chrono::system_clock::now();
    // Live to NoAnswer at 10:00:00 stamps that time; NoAnswer to Disconnected at 10:00:09 still
    // carries 10:00:00. A feed that was never current carries zero.
    if (!m_status.IsCurrent())
        m_status.StaleSinceWall = wasCurrent ? m_status.SinceWall : staleSince;
    m_changed = true;
}

void TFeedHealth::Restart(TClock::time_point now)
{
    // Cleared even when already Idle, where no change is reported. The stale time survives a
    // restart, because Enter carries it over.
    m_attempts = 0;
    if (m_status.State != TFeedState::Idle)
        Enter(TFeedState::Idle, now);
}

void TFeedHealth::Attempt(TClock::time_point now)
{
    m_lastAttempt = now;
    ++m_attempts;
    switch (m_status.State) {
    case TFeedState::Disconnected:
    case TFeedState::NoAnswer:
        // The loss and its time stand until the feed is back; only the retries count up.
        ++m_status.Retries;
        m_changed = true;
        break;
    default:
        Enter(TFeedState::Connecting, now);
        m_status.Attempt = m_attempts;
        break;
    }
}

void TFeedHealth::Connected(TClock::time_point now)
{
    // A connection that stands is no longer a loss; whether it answers is the next question.
    if (m_status.State != TFeedState::Disconnected)
        return;
    Enter(TFeedState::Connecting, now);
    // Enter has zeroed Retries, but m_attempts runs on: a live feed that is lost and connects at
    // its third try shows attempt 3.
    m_status.Attempt = m_attempts;
}

void TFeedHealth::Answered(TClock::time_point now)
{
    // Noted even when nothing else changes, since Tick measures a current feed's silence from
    // here.
    m_lastAnswer = now;
    if (m_status.IsCurrent() || m_status.State == TFeedState::Stopped)
        return;
    m_attempts = 0;
    // Quiet counts from the moment the feed came back, not from the last alert before the loss.
    m_lastAlert = now;
    Enter(TFeedState::Live, now);
}

void TFeedHealth::AlertArrived(TClock::time_point now)
{
    // An alert ends Quiet only; it is no answer, so NoAnswer and Connecting stay.
    m_lastAlert = now;
    if (m_status.State == TFeedState::Quiet)
        Enter(TFeedState::Live, now);
}

void TFeedHealth::Lost(TClock::time_point now, TConnectionFailure reason, const std::string &detail)
{
    const std::string shown = FeedLossShowsDetail(reason) ? detail : std::string();
    if (m_status.State == TFeedState::Stopped)
        return;
    // A further loss while Disconnected keeps the start time and the retries; only a new reason or
    // detail is then a change.
    if (m_status.State != TFeedState::Disconnected)
        Enter(TFeedState::Disconnected, now);
    if (m_status.Reason != reason || m_status.Detail != shown)
        m_changed = true;
    m_status.Reason = reason;
    m_status.Detail = shown;
}

void TFeedHealth::Stop(TClock::time_point now, const std::string &text)
{
    Enter(TFeedState::Stopped, now);
    m_status.Detail = text;
}

void TFeedHealth::Tick(TClock::time_point now)
{
    switch (m_status.State) {
    case TFeedState::Live:
    case TFeedState::Quiet:
        // Checked before Quiet, so missing answers outweigh missing alerts. With pings every 4.5
        // s, the limit is passed just after 9 s.
        if (now - m_lastAnswer > NoAnswerAfter())
            Enter(TFeedState::NoAnswer, now);
        else if (m_status.State == TFeedState::Live && now - m_lastAlert >= QuietAfter)
            Enter(TFeedState::Quiet, now);
        break;
    case TFeedState::Connecting:
        // Counted from the attempt, so reaching the server does not extend the wait.
        if (now - m_lastAttempt > NoAnswerAfter())
            Enter(TFeedState::NoAnswer, now);
        break;
    default:
        break;
    }
}
