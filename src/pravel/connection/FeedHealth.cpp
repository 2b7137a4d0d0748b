#include "pravel/connection/FeedHealth.h"

std::string FeedLossReasonText(TConnectionFailure Reason)
{
    switch (Reason) {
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
    return {};
}

bool FeedLossShowsDetail(TConnectionFailure Reason)
{
    return Reason == TConnectionFailure::TunnelRefused ||
           Reason == TConnectionFailure::InvalidSetting || Reason == TConnectionFailure::Other;
}

std::string FeedHealthText(const TFeedHealthStatus &Status)
{
    switch (Status.State) {
    case TFeedState::Idle:
        return "Not logged in";
    case TFeedState::Connecting:
        return "Connecting (attempt " + std::to_string(Status.Attempt) + ")";
    case TFeedState::Live:
        return "Live";
    case TFeedState::Quiet:
        return "Quiet (no alerts)";
    case TFeedState::NoAnswer:
        return Status.Retries == 0 ? std::string("No answer")
                                   : "No answer, retry " + std::to_string(Status.Retries);
    case TFeedState::Disconnected: {
        std::string text = "Disconnected: " + FeedLossReasonText(Status.Reason);
        if (FeedLossShowsDetail(Status.Reason) && !Status.Detail.empty())
            text += " (" + Status.Detail + ")";
        if (Status.Retries > 0)
            text += ", retry " + std::to_string(Status.Retries);
        return text;
    }
    case TFeedState::Stopped:
        return "Stopped: " + Status.Detail;
    }
    return {};
}

TFeedHealth::TFeedHealth(std::chrono::milliseconds PingInterval) : m_pingInterval(PingInterval) {}

void TFeedHealth::Enter(TFeedState State, TClock::time_point Now)
{
    const bool wasCurrent = m_status.IsCurrent();
    const auto staleSince = m_status.StaleSinceWall;
    m_status = TFeedHealthStatus();
    m_status.State = State;
    m_status.Since = Now;
    m_status.SinceWall = std::chrono::system_clock::now();
    if (!m_status.IsCurrent())
        m_status.StaleSinceWall = wasCurrent ? m_status.SinceWall : staleSince;
    m_changed = true;
}

void TFeedHealth::Restart(TClock::time_point Now)
{
    m_attempts = 0;
    if (m_status.State != TFeedState::Idle)
        Enter(TFeedState::Idle, Now);
}

void TFeedHealth::Attempt(TClock::time_point Now)
{
    m_lastAttempt = Now;
    ++m_attempts;
    switch (m_status.State) {
    case TFeedState::Disconnected:
    case TFeedState::NoAnswer:
        // The loss and its time stand until the feed is back; only the retries count up.
        ++m_status.Retries;
        m_changed = true;
        break;
    default:
        Enter(TFeedState::Connecting, Now);
        m_status.Attempt = m_attempts;
        break;
    }
}

void TFeedHealth::Connected(TClock::time_point Now)
{
    // A connection that stands is no longer a loss; whether it answers is the next question.
    if (m_status.State != TFeedState::Disconnected)
        return;
    Enter(TFeedState::Connecting, Now);
    m_status.Attempt = m_attempts;
}

void TFeedHealth::Answered(TClock::time_point Now)
{
    m_lastAnswer = Now;
    if (m_status.IsCurrent() || m_status.State == TFeedState::Stopped)
        return;
    m_attempts = 0;
    // Quiet counts from the moment the feed came back, not from the last alert before the loss.
    m_lastAlert = Now;
    Enter(TFeedState::Live, Now);
}

void TFeedHealth::AlertArrived(TClock::time_point Now)
{
    m_lastAlert = Now;
    if (m_status.State == TFeedState::Quiet)
        Enter(TFeedState::Live, Now);
}

void TFeedHealth::Lost(TClock::time_point Now, TConnectionFailure Reason, const std::string &Detail)
{
    const std::string shown = FeedLossShowsDetail(Reason) ? Detail : std::string();
    if (m_status.State == TFeedState::Stopped)
        return;
    if (m_status.State != TFeedState::Disconnected)
        Enter(TFeedState::Disconnected, Now);
    if (m_status.Reason != Reason || m_status.Detail != shown)
        m_changed = true;
    m_status.Reason = Reason;
    m_status.Detail = shown;
}

void TFeedHealth::Stop(TClock::time_point Now, const std::string &Text)
{
    Enter(TFeedState::Stopped, Now);
    m_status.Detail = Text;
}

void TFeedHealth::Tick(TClock::time_point Now)
{
    switch (m_status.State) {
    case TFeedState::Live:
    case TFeedState::Quiet:
        if (Now - m_lastAnswer > NoAnswerAfter())
            Enter(TFeedState::NoAnswer, Now);
        else if (m_status.State == TFeedState::Live && Now - m_lastAlert >= QuietAfter)
            Enter(TFeedState::Quiet, Now);
        break;
    case TFeedState::Connecting:
        if (Now - m_lastAttempt > NoAnswerAfter())
            Enter(TFeedState::NoAnswer, Now);
        break;
    default:
        break;
    }
}
