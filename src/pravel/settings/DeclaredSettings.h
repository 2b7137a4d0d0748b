#pragma once

#include "pravel/settings/SettingValue.h"

// Every key of the settings file, each with its section, type and default. Flags are stored as 1
// or 0; true and false, as older files hold them, read too.
//
// Placement keys (a window's place, size, state and visibility) have no default of their own: a
// missing one leaves the window as it is, so their readers take Stored().
namespace Settings {

// The main window.
inline const TSettingValue<std::string> User{QStringLiteral("Main"), QStringLiteral("User"), {}};
inline const TSettingValue<int> MainLeft{QStringLiteral("Main"), QStringLiteral("Left"), 0};
inline const TSettingValue<int> MainTop{QStringLiteral("Main"), QStringLiteral("Top"), 0};

// Each alert window has a section "WindowN" of its own, N being its id (1 to 8).
inline QString WindowSection(int windowId)
{
    return QStringLiteral("Window") + QString::number(windowId);
}

inline TSettingValue<int> WindowLeft(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Left"), 0};
}
inline TSettingValue<int> WindowTop(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Top"), 0};
}
inline TSettingValue<int> WindowWidth(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Width"), 0};
}
inline TSettingValue<int> WindowHeight(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Height"), 0};
}
// Normal, minimised or maximised, as the window placement numbers them.
inline TSettingValue<int> WindowState(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("State"), 0};
}
inline TSettingValue<bool> WindowVisible(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Visible"), false};
}

// How an alert window shows its list; a desk that never changed these keeps a file without them.
inline TSettingValue<bool> WindowWatchlistOnly(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("WatchlistOnly"), false,
            TSettingWrite::OnceChanged};
}
inline TSettingValue<bool> WindowStayOnTop(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("StayOnTop"), false,
            TSettingWrite::OnceChanged};
}
// Percent of the designed size.
inline constexpr int DesignedZoom = 100;
inline TSettingValue<int> WindowZoom(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Zoom"), DesignedZoom,
            TSettingWrite::OnceChanged};
}
// The widths the user dragged the columns to at 100 %, separated by blanks; empty: the designed
// widths.
inline TSettingValue<std::string> WindowColWidths(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("ColWidths"), {}, TSettingWrite::OnceChanged};
}

// Whether the rows hold still while the pointer rests over them or the list is scrolled away
// from its top; new alerts then wait, counted, until it leaves. On unless turned off: a moving
// row under the pointer links a symbol the user never saw.
inline TSettingValue<bool> WindowHoldRowsUnderPointer(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("HoldRowsUnderPointer"), true,
            TSettingWrite::OnceChanged};
}

// What a window's alerts are announced by; missing keys keep the window silent.
inline TSettingValue<bool> WindowSound(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("Sound"), false};
}
inline TSettingValue<bool> WindowNotify(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("DesktopNotifications"), false};
}
inline TSettingValue<bool> WindowAnnounceWatchlistOnly(int windowId)
{
    return {WindowSection(windowId), QStringLiteral("AnnounceWatchlistOnly"), false};
}

// Announcements of every window.
inline constexpr int DefaultSoundCooldownMs = 2000;
inline constexpr int DefaultNotifyIntervalMs = 5000;
inline const TSettingValue<bool> Mute{QStringLiteral("Announcements"), QStringLiteral("Mute"),
                                      false};
inline const TSettingValue<int> SoundCooldownMs{
    QStringLiteral("Announcements"), QStringLiteral("SoundCooldownMs"), DefaultSoundCooldownMs};
inline const TSettingValue<int> NotifyIntervalMs{QStringLiteral("Announcements"),
                                                 QStringLiteral("NotificationIntervalMs"),
                                                 DefaultNotifyIntervalMs};

// The alarm when the feed stops being current, in a section of its own: a sound unlike the
// alert chime and a desktop notification once the loss has lasted AfterSeconds, and a
// notification when the feed is back. Both on unless switched off; a desk that never changed
// them keeps a file without them.
inline constexpr int DefaultFeedLossAfterSeconds = 5;
inline const TSettingValue<bool> FeedLossSound{QStringLiteral("FeedLoss"), QStringLiteral("Sound"),
                                               true, TSettingWrite::OnceChanged};
inline const TSettingValue<bool> FeedLossNotify{QStringLiteral("FeedLoss"),
                                                QStringLiteral("DesktopNotifications"), true,
                                                TSettingWrite::OnceChanged};
inline const TSettingValue<int> FeedLossAfterSeconds{
    QStringLiteral("FeedLoss"), QStringLiteral("AfterSeconds"), DefaultFeedLossAfterSeconds,
    TSettingWrite::OnceChanged};

// The watchlist: the symbols percent-encoded and separated by spaces, so any byte of a symbol
// survives the file unchanged. A user who never kept a list has no such key.
inline const TSettingValue<std::string> WatchlistSymbols{
    QStringLiteral("Watchlist"), QStringLiteral("Symbols"), {}, TSettingWrite::OnceChanged};

// Where the linking window hands a symbol on.
inline const TSettingValue<bool> CopyToClipboard{QStringLiteral("SymbolConnector"),
                                                 QStringLiteral("CopyToClipboard"), false};
inline const TSettingValue<bool> StartProgram{QStringLiteral("SymbolConnector"),
                                              QStringLiteral("StartProgram"), false};
inline const TSettingValue<std::string> Program{
    QStringLiteral("SymbolConnector"), QStringLiteral("Program"), {}};
inline const TSettingValue<std::string> ProgramArguments{
    QStringLiteral("SymbolConnector"), QStringLiteral("Arguments"), {}};

// The history window, in a section of its own, written once it has been opened. Its placement
// keys have no default, as an alert window's; a missing one leaves the window as it opens.
inline const TSettingValue<int> HistoryLeft{QStringLiteral("History"), QStringLiteral("Left"), 0};
inline const TSettingValue<int> HistoryTop{QStringLiteral("History"), QStringLiteral("Top"), 0};
inline const TSettingValue<int> HistoryWidth{QStringLiteral("History"), QStringLiteral("Width"), 0};
inline const TSettingValue<int> HistoryHeight{QStringLiteral("History"), QStringLiteral("Height"),
                                              0};
// The search it shows. Windows: the numbers of the windows chosen, separated by blanks ("none"
// for no window at all); empty: every window.
inline const TSettingValue<std::string> HistoryWindows{
    QStringLiteral("History"), QStringLiteral("Windows"), {}, TSettingWrite::OnceChanged};
inline const TSettingValue<std::string> HistorySymbolPrefix{
    QStringLiteral("History"), QStringLiteral("SymbolPrefix"), {}, TSettingWrite::OnceChanged};
// Last hour, today, from … to … or all kept, numbered 0 to 3; today by default.
inline constexpr int DefaultHistoryTimeRange = 1;
inline const TSettingValue<int> HistoryTimeRange{
    QStringLiteral("History"), QStringLiteral("TimeRange"), DefaultHistoryTimeRange,
    TSettingWrite::OnceChanged};
// The ends of a chosen range as typed, local time ("yyyy-MM-dd HH:mm:ss", "9:30", …); empty:
// the window's own.
inline const TSettingValue<std::string> HistoryFrom{
    QStringLiteral("History"), QStringLiteral("From"), {}, TSettingWrite::OnceChanged};
inline const TSettingValue<std::string> HistoryTo{
    QStringLiteral("History"), QStringLiteral("To"), {}, TSettingWrite::OnceChanged};
inline const TSettingValue<bool> HistoryWatchlistOnly{
    QStringLiteral("History"), QStringLiteral("WatchlistOnly"), false, TSettingWrite::OnceChanged};

// The journal: on or off, and how long and how much of it is kept.
inline constexpr int DefaultJournalKeepDays = 30;
inline constexpr int DefaultJournalMaxGiB = 2;
inline const TSettingValue<bool> JournalEnabled{QStringLiteral("Journal"),
                                                QStringLiteral("Enabled"), true};
inline const TSettingValue<int> JournalKeepDays{QStringLiteral("Journal"),
                                                QStringLiteral("KeepDays"), DefaultJournalKeepDays};
inline const TSettingValue<int> JournalMaxGiB{QStringLiteral("Journal"), QStringLiteral("MaxGiB"),
                                              DefaultJournalMaxGiB};

} // namespace Settings
