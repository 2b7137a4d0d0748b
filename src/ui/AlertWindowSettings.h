#pragma once

#include <QString>

class TAlertForm;
class TSettingsStore;

// How an alert window shows its list, kept in the window's own section next to its placement:
// "WatchlistOnly" and "StayOnTop" (0 or 1, default 0), "Zoom" (percent, default 100) and
// "ColWidths" (the widths the user dragged the columns to at 100 %, separated by blanks; empty
// or absent: the designed widths).
namespace AlertWindowSettings {

inline const QString WatchlistOnlyKey = QStringLiteral("WatchlistOnly");
inline const QString StayOnTopKey = QStringLiteral("StayOnTop");
inline const QString ZoomKey = QStringLiteral("Zoom");
inline const QString ColWidthsKey = QStringLiteral("ColWidths");

// Wider than any screen; keeps a hand-edited value from overflowing the grid's sums.
constexpr int MaxColWidth = 10000;

// Values that are missing or unreadable leave the window as it is.
void Read(const TSettingsStore &settings, const QString &section, TAlertForm &window);
// Raises ESettingsWriteError when the store cannot take a value.
void Write(TSettingsStore &settings, const QString &section, const TAlertForm &window);

} // namespace AlertWindowSettings
