#pragma once

#include "pravel/alerts/AlertEntry.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/announce/AlertThrottle.h"
#include "pravel/settings/DeclaredSettings.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// "Quickstrike Up: AMD 123.45 +2.1 % and 4 more", a notification's plain-text summary: the
// newest alert's symbol with its price and change where its window shows them, and how many
// other symbols the notification stands for.
std::string AnnouncementSummary(int windowId, const TAlertBatch &batch);
// "5 alerts" or "1 alert".
std::string AnnouncementBody(const TAlertBatch &batch);

// Decides which alerts make a sound or a desktop notification: each window chooses sound and
// notification on its own (both off until chosen), optionally for watchlist symbols only; a
// global mute silences every sound; a cooldown per window gathers a burst into one sound, and a
// longer interval into one notification that names its symbols. What plays the sound or shows
// the notification listens to OnSound and OnNotify; this class never touches a device.
class TAlertAnnouncer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertAnnouncer)

public:
    // Saved intervals outside these bounds read as the default.
    static constexpr std::chrono::milliseconds ShortestInterval{100};
    static constexpr std::chrono::milliseconds LongestInterval{3600000};

    static constexpr std::chrono::milliseconds DefaultSoundCooldown{
        Settings::DefaultSoundCooldownMs};
    static constexpr std::chrono::milliseconds DefaultNotifyInterval{
        Settings::DefaultNotifyIntervalMs};

    explicit TAlertAnnouncer(TMonotonicClock clock = MonotonicNow);

    // Window numbers 1 … 8; any other number is ignored (and reads as off).
    void SetSound(int windowId, bool on);
    bool Sound(int windowId) const;
    void SetNotify(int windowId, bool on);
    bool Notify(int windowId) const;
    void SetWatchlistOnly(int windowId, bool on);
    bool WatchlistOnly(int windowId) const;
    // The three choices of a window by number, for views that list them side by side.
    enum TChoice
    {
        chSound,
        chNotify,
        chWatchlistOnly,
        ChoiceCount
    };
    void SetChoice(int windowId, TChoice choice, bool on);
    bool Choice(int windowId, TChoice choice) const;

    void SetMuted(bool muted);
    bool Muted() const { return m_muted; }
    void SetSoundCooldown(std::chrono::milliseconds cooldown);
    std::chrono::milliseconds SoundCooldown() const { return m_soundCooldown; }
    void SetNotifyInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds NotifyInterval() const { return m_notifyInterval; }

    void ReadSettings(const TSettingsStore &settings);
    // Raises ESettingsWriteError when the store cannot take it.
    void WriteSettings(TSettingsStore &settings) const;

    // Whether a symbol is on the trader's watchlist; unassigned, none is.
    std::function<bool(const std::string &symbol)> IsWatched;
    std::function<void(int windowId, const TAlertBatch &batch)> OnSound;
    std::function<void(int windowId, const TAlertBatch &batch)> OnNotify;

    // One alert a window took. A Bollinger alert that removes a row announces nothing.
    void ReceiveAlert(const TAlertEntry &entry);

    // Sends whatever has come due and sets the timer for the next; the timer calls it.
    void Flush();
    // Until the next gathered announcement is due; nothing when none is gathered.
    std::optional<std::chrono::milliseconds> TimeUntilNextDue() const;

signals:
    // A setting changed, through any of the setters.
    void Changed();

private:
    struct TWindow
    {
        bool Sound = false;
        bool Notify = false;
        bool WatchlistOnly = false;
        TAlertThrottle SoundThrottle;
        TAlertThrottle NotifyThrottle;
    };

    TWindow *Window(int windowId);
    const TWindow *Window(int windowId) const;
    bool SoundOn(const TWindow &window) const { return window.Sound && !m_muted; }

    std::vector<TWindow> m_windows;
    bool m_muted = false;
    std::chrono::milliseconds m_soundCooldown = DefaultSoundCooldown;
    std::chrono::milliseconds m_notifyInterval = DefaultNotifyInterval;
    QTimer m_timer;
};
