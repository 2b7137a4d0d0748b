/*
 * Turns the feed's health reports into one alarm per outage and one message when it is over.
 * Observe records when the outage began, when the feed came back and why it was away; Check
 * compares those times with the delay and calls Raise or End. Schedule then sets the timer for the
 * next moment at which Check could act, so the alarm comes even if no further report arrives.
 */
#include "pravel/announce/FeedLossAlarm.h"

#include <algorithm>

namespace {

// A state that names why the feed is away; connecting again after a loss says less than the loss.
bool IsLoss(TFeedState state)
{
    return state == TFeedState::NoAnswer || state == TFeedState::Disconnected ||
           state == TFeedState::Stopped;
}

} // namespace

std::string OutageDurationText(std::chrono::milliseconds duration)
{
    // Parts of a second are cut off, and from an hour on the seconds are too: 3725 s reads "1 h 2
    // min".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

TFeedLossAlarm::TFeedLossAlarm(TMonotonicClock clock) : m_clock(std::move(clock))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TFeedLossAlarm::Check);
}

void TFeedLossAlarm::SetSound(bool on)
{
    m_sound = on;
    emit Changed();
}

void TFeedLossAlarm::SetNotify(bool on)
{
    m_notify = on;
    emit Changed();
}

void TFeedLossAlarm::SetDelay(std::chrono::seconds delay)
{
    m_delay = std::clamp(delay, ShortestDelay, LongestDelay);
    // With a shorter delay the wait may be over already, and the timer still runs for the old one.
    Check();
    emit Changed();
}

void TFeedLossAlarm::ReadSettings(const TSettingsStore &settings)
{
    SetSound(Settings::FeedLossSound.Read(settings));
    SetNotify(Settings::FeedLossNotify.Read(settings));
    const std::chrono::seconds delay(Settings::FeedLossAfterSeconds.Read(settings));
    SetDelay(delay >= ShortestDelay && delay <= LongestDelay ? delay : DefaultDelay);
}

void TFeedLossAlarm::WriteSettings(TSettingsStore &settings) const
{
    Settings::FeedLossSound.Write(settings, m_sound);
    Settings::FeedLossNotify.Write(settings, m_notify);
    Settings::FeedLossAfterSeconds.Write(settings, int(m_delay.count()));
}

void TFeedLossAlarm::Observe(const TFeedHealthStatus &status)
{
    const TMonotonicTime now = m_clock();
    if (status.IsCurrent()) {
        m_everCurrent = true;
        // Only the first current report sets the time; later ones must not restart the wait.
        if (m_outageStart && !m_returned)
            m_returned = now;
    } else if (status.State == TFeedState::Idle) {
        // The trader ended or restarted the session: a loss not yet announced was no loss of
        // the feed's own. One announced stands until the feed is back.
        if (m_outageStart && !m_raised)
            m_outageStart.reset();
        m_returned.reset();
    } else {
        // A feed that has not been current yet cannot be lost, so a slow first connection raises
        // nothing.
        if (m_everCurrent && !m_outageStart) {
            m_outageStart = now;
            m_raised = false;
            m_reason = status;
        }
        // Away again before the delay was over: the outage goes on from its first start, so a
        // flickering feed counts as one outage.
        m_returned.reset();
        if (IsLoss(status.State) || !IsLoss(m_reason.State))
            m_reason = status;
    }
    Check();
}

void TFeedLossAlarm::Check()
{
    const TMonotonicTime now = m_clock();
    if (m_outageStart) {
        // A return puts a pending alarm on hold. With a delay of 30 s, a feed away for 5 s and
        // then steady ends its outage without a word.
        if (m_returned) {
            if (now - *m_returned >= m_delay)
                End(*m_returned);
        } else if (!m_raised && now - *m_outageStart >= m_delay) {
            Raise();
        }
    }
    Schedule();
}

std::optional<std::chrono::milliseconds> TFeedLossAlarm::TimeUntilDue() const
{
    // Once the loss is announced and the feed is still away, only a new report can change
    // anything.
    if (!m_outageStart || (m_raised && !m_returned))
        return std::nullopt;
    const TMonotonicTime due = (m_returned ? *m_returned : *m_outageStart) + m_delay;
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(due - m_clock()),
                    std::chrono::milliseconds(0));
}

void TFeedLossAlarm::Schedule()
{
    if (const auto left = TimeUntilDue())
        m_timer.start(std::max(*left, std::chrono::milliseconds(1)));
    else
        m_timer.stop();
}

void TFeedLossAlarm::Raise()
{
    // Set before the hooks run, so one that leads back into Check does not raise the alarm twice.
    m_raised = true;
    // Decided before either call: a hook may change the switches.
    const bool sound = m_sound && !(IsMuted && IsMuted()) && OnSound;
    const bool notify = m_notify && OnNotify;
    if (sound)
        OnSound();
    if (notify)
        OnNotify("Alert feed lost: " + FeedHealthText(m_reason),
                 "The alert windows show no new alerts until the feed is back.");
}

void TFeedLossAlarm::End(TMonotonicTime returned)
{
    // The return is announced only after a raised alarm and with notifications on; it makes no
    // sound.
    const bool said = m_raised && m_notify && OnNotify;
    // Counts up to the moment of return, without the delay that confirmed it. It is worked out
    // before the reset below, which clears the state so that the hook already meets a finished
    // outage.
    const auto away =
        std::chrono::duration_cast<std::chrono::milliseconds>(returned - *m_outageStart);
    m_outageStart.reset();
    m_returned.reset();
    m_raised = false;
    m_reason = TFeedHealthStatus();
    if (said)
        OnNotify("Alert feed live again after " + OutageDurationText(away) + " away",
                 "The alert windows show current alerts.");
}
