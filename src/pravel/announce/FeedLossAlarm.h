#pragma once

#include "pravel/connection/FeedHealth.h"
#include "pravel/settings/DeclaredSettings.h"
#include "shared/MonotonicClock.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// How long the feed was away, in words: "8 s", "1 min 12 s", "2 h 5 min".
std::string OutageDurationText(std::chrono::milliseconds duration);

// Decides when the loss of the feed is announced: once it has not been current for the delay,
// one sound and one desktop notification with the reason in the feed-health view's words; once
// it has been current again for the delay, one notification that it is back and for how long it
// was away. An outage lasts from the loss until the feed has stayed current for the delay, so a
// feed that flaps between live and lost is one outage, announced once. A session the trader
// ended or restarted (idle) cancels an outage not yet announced. Nothing is said before the feed
// was first current: the trader who logs in sees it connect. What plays the sound or shows the
// notification listens to OnSound and OnNotify; this class never touches a device.
class TFeedLossAlarm : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFeedLossAlarm)

public:
    static constexpr std::chrono::seconds DefaultDelay{Settings::DefaultFeedLossAfterSeconds};
    // Saved delays outside these bounds read as the default.
    static constexpr std::chrono::seconds ShortestDelay{1};
    static constexpr std::chrono::seconds LongestDelay{600};

    explicit TFeedLossAlarm(TMonotonicClock clock = MonotonicNow);

    void SetSound(bool on);
    bool Sound() const { return m_sound; }
    void SetNotify(bool on);
    bool Notify() const { return m_notify; }
    void SetDelay(std::chrono::seconds delay);
    std::chrono::seconds Delay() const { return m_delay; }

    void ReadSettings(const TSettingsStore &settings);
    // Raises ESettingsWriteError when the store cannot take it.
    void WriteSettings(TSettingsStore &settings) const;

    // The global mute, which silences this sound as every other; unassigned, nothing is muted.
    std::function<bool()> IsMuted;
    std::function<void()> OnSound;
    // The summary may hold the server's or the transport's own words: it goes where a
    // notification service reads no markup.
    std::function<void(const std::string &summary, const std::string &body)> OnNotify;

    // Every change of the feed's health, as the connection publishes it.
    void Observe(const TFeedHealthStatus &status);
    // Announces whatever has come due and sets the timer for the next; the timer calls it.
    void Check();
    // Until the next decision is due; nothing while none is pending.
    std::optional<std::chrono::milliseconds> TimeUntilDue() const;
    // Within an outage, announced or not yet.
    bool InOutage() const { return m_outageStart.has_value(); }

signals:
    // A setting changed, through any of the setters.
    void Changed();

private:
    void Schedule();
    void Raise();
    void End(TMonotonicTime returned);

    TMonotonicClock m_clock;
    bool m_sound = true;
    bool m_notify = true;
    std::chrono::seconds m_delay = DefaultDelay;
    bool m_everCurrent = false;
    bool m_current = false;
    std::optional<TMonotonicTime> m_outageStart;
    // Within an outage: when the feed last became current again, while it still is.
    std::optional<TMonotonicTime> m_returned;
    bool m_raised = false;
    // The status that says best why the feed is away: the last loss, else the last status.
    TFeedHealthStatus m_reason;
    QTimer m_timer;
};
