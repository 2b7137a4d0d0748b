/*
 * Carries the history window's size, place and search filters between the settings store and the
 * window. Read applies the placement first, then changes a copy of the window's choices and hands
 * it back in one call; Write stores the same values. ReadWindows and WrittenWindows are a pair and
 * must agree on the text form of the window list.
 */
#include "ui/HistoryWindowSettings.h"

#include "journal/JournalRecord.h"
#include "journal/TypedTime.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/settings/DeclaredSettings.h"
#include "ui/WindowPlacement.h"
#include "ui/windows/HistoryWindow.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace HistoryWindowSettings {

namespace {

// Written for no window at all, which an empty value (every window) cannot say.
const QString NoWindow = QStringLiteral("none");

// Tells three cases apart: an empty text gives all the numbers, NoWindow gives an empty list, and
// a bad part gives no list at all. "1 3" becomes {1, 3}, while "1 x" is rejected as a whole, so
// that Read keeps the window's own choice rather than half of a list.
std::optional<std::vector<int>> ReadWindows(const std::string &stored)
{
    const QString text = QString::fromStdString(stored).trimmed();
    std::vector<int> windows;
    if (text.isEmpty()) {
        for (int number = 1; number <= AlertWindowCount; ++number)
            windows.push_back(number);
        return windows;
    }
    if (text == NoWindow)
        return windows;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok || number < 1 || number > AlertWindowCount)
            return std::nullopt;
        windows.push_back(number);
    }
    return windows;
}

std::string WrittenWindows(const std::vector<int> &windows)
{
    // An empty list needs a word of its own, since ReadWindows takes an empty text for all
    // windows.
    if (windows.empty())
        return NoWindow.toStdString();
    // Stored as an empty text and not as numbers, so it still means all windows if
    // AlertWindowCount changes.
    if (int(windows.size()) == AlertWindowCount)
        return {};
    QStringList parts;
    for (const int number : windows)
        parts << QString::number(number);
    return parts.join(QLatin1Char(' ')).toStdString();
}

// An end as it was typed (older files hold "YYYY-MM-DD HH:MM:SS", one of its forms); none when
// it is empty or no time at all, so that the window's own stays.
std::optional<QString> ReadTime(const TSettingValue<std::string> &key,
                                const TSettingsStore &settings)
{
    const QString text = QString::fromStdString(key.Read(settings));
    QString problem;
    if (!ParseTypedTime(
            text, [] { return LocalDayOf(JournalNowUs()); }, &problem))
        return std::nullopt;
    // The parse only tests the text. What is returned is the text as typed, not the parsed time.
    return text;
}

} // namespace

void Read(const TSettingsStore &settings, THistoryWindow &window)
{
    TWindowPlacement &placement = *window.Placement();
    const QRect current = placement.NormalRect();
    // Width and height fall back separately: if only one is stored, the other keeps the window's
    // current value. The place below needs both of its coordinates.
    const QSize size(Settings::HistoryWidth.Stored(settings).value_or(current.width()),
                     Settings::HistoryHeight.Stored(settings).value_or(current.height()));
    const std::optional<int> left = Settings::HistoryLeft.Stored(settings);
    const std::optional<int> top = Settings::HistoryTop.Stored(settings);
    // Without a saved place the window manager places it, as it did before.
    if (WindowPlacesAreKnown() && left && top)
        placement.Place(QPoint(*left, *top), size);
    else
        placement.Resize(size);

    // Starts from the window's present choices, so a value rejected below leaves its field as it
    // was.
    THistoryWindow::TChoices choices = window.Choices();
    if (const auto windows = ReadWindows(Settings::HistoryWindows.Read(settings)))
        choices.Windows = *windows;
    choices.SymbolPrefix = QString::fromStdString(Settings::HistorySymbolPrefix.Read(settings));
    // The number is checked before the cast, as a stored value outside the enumerators would make
    // a TTimeRange that names no range.
    if (const int range = Settings::HistoryTimeRange.Read(settings);
        range >= THistoryWindow::LastHour && range <= THistoryWindow::AllKept)
        choices.TimeRange = THistoryWindow::TTimeRange(range);
    // A range is the user's own; today's ends stay today's.
    if (choices.TimeRange == THistoryWindow::Range) {
        choices.From = ReadTime(Settings::HistoryFrom, settings);
        choices.To = ReadTime(Settings::HistoryTo, settings);
    }
    choices.WatchlistOnly = Settings::HistoryWatchlistOnly.Read(settings);
    window.SetChoices(choices);
}

// An exception from one of these writes leaves the values after it unwritten.
void Write(TSettingsStore &settings, const THistoryWindow &window)
{
    const QRect normal = window.Placement()->NormalRect();
    Settings::HistoryWidth.Write(settings, normal.width());
    Settings::HistoryHeight.Write(settings, normal.height());
    // What the program cannot know keeps the value it had.
    if (WindowPlacesAreKnown()) {
        Settings::HistoryLeft.Write(settings, normal.left());
        Settings::HistoryTop.Write(settings, normal.top());
    }

    const THistoryWindow::TChoices choices = window.Choices();
    Settings::HistoryWindows.Write(settings, WrittenWindows(choices.Windows));
    Settings::HistorySymbolPrefix.Write(settings, choices.SymbolPrefix.toStdString());
    Settings::HistoryTimeRange.Write(settings, int(choices.TimeRange));
    // For the other ranges both ends are written empty, which also clears ends saved earlier. An
    // end that is not set is written the same way.
    const bool range = choices.TimeRange == THistoryWindow::Range;
    Settings::HistoryFrom.Write(settings,
                                range ? choices.From.value_or(QString()).toStdString() : "");
    Settings::HistoryTo.Write(settings, range ? choices.To.value_or(QString()).toStdString() : "");
    Settings::HistoryWatchlistOnly.Write(settings, choices.WatchlistOnly);
}

} // namespace HistoryWindowSettings
