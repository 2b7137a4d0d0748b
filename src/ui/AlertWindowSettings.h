#pragma once

class TAlertWindow;
class TSettingsStore;

// How an alert window shows its list, kept in the window's own section next to its placement.
namespace AlertWindowSettings {

// Wider than any screen; keeps a hand-edited value from overflowing the grid's sums.
constexpr int MaxColWidth = 10000;

// Values that are missing or unreadable leave the window as it is.
void Read(const TSettingsStore &settings, TAlertWindow &window);
// Raises ESettingsWriteError when the store cannot take a value.
void Write(TSettingsStore &settings, const TAlertWindow &window);

} // namespace AlertWindowSettings
