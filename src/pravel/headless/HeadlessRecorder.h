#pragma once

#include "journal/JournalWriter.h"
#include "pravel/alerts/AlertWindowCatalog.h"

#include <array>
#include <string>

class TAlertEntry;

// The journal of the program without a display: every alert goes through the eight windows'
// rules, as on the desk, and what a window accepts is journaled. The writer's notes go to the
// debug output (standard error).
class THeadlessRecorder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THeadlessRecorder)

public:
    explicit THeadlessRecorder(const TJournalTarget &target);

    void ReceiveAlert(const TAlertEntry &entry);

private:
    TJournalWriter m_writer;
    std::array<TAlertWindowState, AlertWindowCount> m_windows;
};
