/*
 * Gathers the alerts of each window and hands them on as sounds and notifications, no faster than
 * the window's two throttles allow. ReceiveAlert filters an alert by switches, action and
 * watchlist and puts it into the throttles that are on; Flush takes the batches that are due,
 * calls OnSound and OnNotify, and sets the one shared timer for the earliest batch left. The timer
 * runs Flush again, so the cycle lasts until nothing is gathered. AnnouncementSummary and
 * AnnouncementBody turn a batch into the text of a notification.
 */
#include "pravel/announce/AlertAnnouncer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// A figure as a notification names it, or nothing for one missing or beyond any price: a
// number cut to fit would read as another.
std::string Figure(double value, const char *format)
{
    // NaN, which ReceiveAlert passes for a figure its window does not show, ends here too.
    if (!std::isfinite(value) || std::fabs(value) >= 1e12)
        return {};
    // Below the limit "%.2f" needs at most 16 characters and a sign, so 48 leave room; the length
    // check below covers a format that would need more.
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    return length > 0 && std::size_t(length) < sizeof buffer
               ? std::string(buffer, std::size_t(length))
               : std::string();
}

// A value outside the bounds gives the default, not the nearest bound: 100 ms is kept, 99 ms is
// not.
std::chrono::milliseconds ReadInterval(const TSettingsStore &settings,
                                       const TSettingValue<int> &setting)
{
    const std::chrono::milliseconds value(setting.Read(settings));
    return value >= TAlertAnnouncer::ShortestInterval && value <= TAlertAnnouncer::LongestInterval
               ? value
               : std::chrono::milliseconds(setting.Default());
}

} // namespace

std::string AnnouncementSummary(int windowId, const TAlertBatch &batch)
{
    const TAlertWindowInfo *info = AlertWindowInfo(windowId);
    // A number without a catalogue entry gets no caption, and the text starts with the symbol.
    std::string text = (info ? std::string(info->Caption) + ": " : std::string()) + batch.Newest;
    for (const std::string &figure :
         {Figure(batch.NewestLast, "%.2f"), Figure(batch.NewestChangePercent, "%+.1f %%")})
        if (!figure.empty())
            text += ' ' + figure;
    // SymbolCount includes the newest symbol, which is already named: 5 gives "and 4 more", 1 adds
    // nothing.
    if (const int others = batch.SymbolCount - 1; others > 0)
        text += " and " + std::to_string(others) + " more";
    return text;
}

std::string AnnouncementBody(const TAlertBatch &batch)
{
    return std::to_string(batch.AlertCount) + (batch.AlertCount == 1 ? " alert" : " alerts");
}

TAlertAnnouncer::TAlertAnnouncer(TMonotonicClock clock)
{
    m_windows.reserve(AlertWindowCount);
    // The order follows the fields of TWindow: sound, notification and watchlist choice, then the
    // two throttles. Every throttle gets the same clock, so a clock passed in governs them all.
    for (int i = 0; i < AlertWindowCount; ++i)
        m_windows.push_back({false, false, false, TAlertThrottle(DefaultSoundCooldown, clock),
                             TAlertThrottle(DefaultNotifyInterval, clock)});
    // Single shot, because the wait differs each time and Flush sets it anew.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TAlertAnnouncer::Flush);
}

TAlertAnnouncer::TWindow *TAlertAnnouncer::Window(int windowId)
{
    // Window 1 lies at index 0. The null for any other number is what makes the setters ignore it
    // and the getters read it as off.
    return windowId >= 1 && windowId <= AlertWindowCount ? &m_windows[std::size_t(windowId - 1)]
                                                         : nullptr;
}

const TAlertAnnouncer::TWindow *TAlertAnnouncer::Window(int windowId) const
{
    return const_cast<TAlertAnnouncer *>(this)->Window(windowId);
}

void TAlertAnnouncer::SetSound(int windowId, bool on)
{
    if (TWindow *window = Window(windowId)) {
        window->Sound = on;
        // Otherwise alerts gathered before the switch went off would sound once it is on again.
        // The time of the last sound survives Drop, so switching off and on does not cut the
        // cooldown short.
        if (!on)
            window->SoundThrottle.Drop();
        emit Changed();
    }
}

bool TAlertAnnouncer::Sound(int windowId) const
{
    const TWindow *window = Window(windowId);
    return window && window->Sound;
}

void TAlertAnnouncer::SetNotify(int windowId, bool on)
{
    if (TWindow *window = Window(windowId)) {
        window->Notify = on;
        if (!on)
            window->NotifyThrottle.Drop();
        emit Changed();
    }
}

bool TAlertAnnouncer::Notify(int windowId) const
{
    const TWindow *window = Window(windowId);
    return window && window->Notify;
}

void TAlertAnnouncer::SetWatchlistOnly(int windowId, bool on)
{
    if (TWindow *window = Window(windowId)) {
        // Applies to alerts still to come; those already gathered stay in their batch.
        window->WatchlistOnly = on;
        emit Changed();
    }
}

bool TAlertAnnouncer::WatchlistOnly(int windowId) const
{
    const TWindow *window = Window(windowId);
    return window && window->WatchlistOnly;
}

void TAlertAnnouncer::SetChoice(int windowId, TChoice choice, bool on)
{
    switch (choice) {
    case chSound:
        return SetSound(windowId, on);
    case chNotify:
        return SetNotify(windowId, on);
    // ChoiceCount is handled like chWatchlistOnly here and in Choice; naming every enumerator
    // without a default lets a compiler warn when a new choice is left out.
    case chWatchlistOnly:
    case ChoiceCount:
        return SetWatchlistOnly(windowId, on);
    }
}

bool TAlertAnnouncer::Choice(int windowId, TChoice choice) const
{
    switch (choice) {
    case chSound:
        return Sound(windowId);
    case chNotify:
        return Notify(windowId);
    case chWatchlistOnly:
    case ChoiceCount:
        break;
    }
    return WatchlistOnly(windowId);
}

void TAlertAnnouncer::SetMuted(bool muted)
{
    m_muted = muted;
    // The windows keep their own sound choice, so unmuting brings back the same set, but without
    // the sounds gathered before. Notifications go on while muted.
    if (muted)
        for (TWindow &window : m_windows)
            window.SoundThrottle.Drop();
    emit Changed();
}

void TAlertAnnouncer::SetSoundCooldown(std::chrono::milliseconds cooldown)
{
    m_soundCooldown = cooldown;
    // The throttles work out their due time from the current interval, so a new one also governs
    // alerts already gathered. After a longer one the timer goes off early, finds nothing due, and
    // Flush sets it again.
    for (TWindow &window : m_windows)
        window.SoundThrottle.SetInterval(cooldown);
    emit Changed();
}

void TAlertAnnouncer::SetNotifyInterval(std::chrono::milliseconds interval)
{
    m_notifyInterval = interval;
    for (TWindow &window : m_windows)
        window.NotifyThrottle.SetInterval(interval);
    emit Changed();
}

void TAlertAnnouncer::ReceiveAlert(const TAlertEntry &entry)
{
    TWindow *window = Window(entry.WindowId);
    // An alert that nobody would hear or see is not gathered, so a muted window with notifications
    // off leaves nothing behind for later.
    if (!window || !(SoundOn(*window) || window->Notify))
        return;
    if (AlertWindowInfo(entry.WindowId)->Kind == wkBollinger && entry.Action != TAlertAction::Add)
        return;
    // The symbol as the window shows it; an alert the window refuses is not announced either.
    const std::string &symbol = entry.Symbol;
    if (entry.SymbolOverlong || (window->WatchlistOnly && !(IsWatched && IsWatched(symbol))))
        return;
    // The price and change as the window shows them; a window of symbols alone shows neither.
    const bool quoted = AlertWindowInfo(entry.WindowId)->Kind != wkSymbolOnly;
    // NaN marks a figure as not shown; Figure then leaves it out of the summary.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double last = quoted ? entry.Last : nan;
    // A previous close of zero would divide by zero, so the change is left out. 102 after a close
    // of 100 gives 2, shown as "+2.0 %".
    const double changePercent = quoted && entry.PrevClose != 0
                                     ? (entry.Last - entry.PrevClose) / entry.PrevClose * 100
                                     : nan;
    bool flush = false;
    // Within a burst the timer is already set for the gathered alerts; only a throttle that may
    // go sooner than it needs a flush now.
    const auto add = [&](TAlertThrottle &throttle) {
        throttle.Add(symbol, last, changePercent);
        // Holds a value here, since Add has just made the throttle pending.
        const auto left = throttle.TimeUntilDue();
        // A throttle that has never sent is due in 0 ms, which is less than a timer with 3000 ms
        // left, so it goes at once instead of waiting for another window's batch.
        flush = flush || !m_timer.isActive() ||
                *left < std::chrono::milliseconds(m_timer.remainingTime());
    };
    if (SoundOn(*window))
        add(window->SoundThrottle);
    if (window->Notify)
        add(window->NotifyThrottle);
    // Runs after both throttles have the alert, so a single pass can send the sound and the
    // notification.
    if (flush)
        Flush();
}

void TAlertAnnouncer::Flush()
{
    // Hooks may switch announcements off; each window is looked up afresh after a call.
    for (int id = 1; id <= AlertWindowCount; ++id) {
        // TakeDue empties the throttle before the hook runs, so a hook that leads back into Flush
        // cannot send the same batch twice. With no hook assigned a due batch is taken and
        // discarded.
        if (auto batch = Window(id)->SoundThrottle.TakeDue(); batch && OnSound)
            OnSound(id, *batch);
        if (auto batch = Window(id)->NotifyThrottle.TakeDue(); batch && OnNotify)
            OnNotify(id, *batch);
    }
    // The clock has moved on since the loop, so a batch may be due by now and the wait be zero;
    // the 1 ms minimum returns to the event loop between passes.
    if (const auto next = TimeUntilNextDue())
        m_timer.start(std::max(*next, std::chrono::milliseconds(1)));
    else
        m_timer.stop();
}

// Every throttle counts, whatever the switches say: switching off and muting drop what was
// gathered, so a silent window does not keep the timer running.
std::optional<std::chrono::milliseconds> TAlertAnnouncer::TimeUntilNextDue() const
{
    std::optional<std::chrono::milliseconds> next;
    for (const TWindow &window : m_windows)
        for (const TAlertThrottle *throttle : {&window.SoundThrottle, &window.NotifyThrottle})
            if (const auto left = throttle->TimeUntilDue(); left && (!next || *left < *next))
                next = left;
    return next;
}

// Everything goes through the setters, which drop batches and pass on intervals as usual. Changed
// is emitted after each single value, so a listener sees states in which only some of the settings
// have been read.
void TAlertAnnouncer::ReadSettings(const TSettingsStore &settings)
{
    for (int id = 1; id <= AlertWindowCount; ++id) {
        SetSound(id, Settings::WindowSound(id).Read(settings));
        SetNotify(id, Settings::WindowNotify(id).Read(settings));
        SetWatchlistOnly(id, Settings::WindowAnnounceWatchlistOnly(id).Read(settings));
    }
    SetMuted(Settings::Mute.Read(settings));
    SetSoundCooldown(ReadInterval(settings, Settings::SoundCooldownMs));
    SetNotifyInterval(ReadInterval(settings, Settings::NotifyIntervalMs));
}

void TAlertAnnouncer::WriteSettings(TSettingsStore &settings) const
{
    for (int id = 1; id <= AlertWindowCount; ++id) {
        Settings::WindowSound(id).Write(settings, Sound(id));
        Settings::WindowNotify(id).Write(settings, Notify(id));
        Settings::WindowAnnounceWatchlistOnly(id).Write(settings, WatchlistOnly(id));
    }
    Settings::Mute.Write(settings, m_muted);
    // Stored as a count of milliseconds; LongestInterval, 3600000, fits an int easily.
    Settings::SoundCooldownMs.Write(settings, int(m_soundCooldown.count()));
    Settings::NotifyIntervalMs.Write(settings, int(m_notifyInterval.count()));
}
