#pragma once

class THistoryWindow;
class TSettingsStore;

// The history window's placement and the search its filters describe, kept in the section
// "History" between runs, as the alert windows keep theirs.
namespace HistoryWindowSettings {

// Values that are missing or unreadable leave the window as it opens; the window searches once.
void Read(const TSettingsStore &settings, THistoryWindow &window);
// Raises ESettingsWriteError when the store cannot take a value.
void Write(TSettingsStore &settings, const THistoryWindow &window);

} // namespace HistoryWindowSettings
