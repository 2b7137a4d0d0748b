#pragma once

#include "journal/JournalWriter.h"
#include "pravel/alerts/AlertWindowCatalog.h"

#include <array>
#include <functional>
#include <string>

class TAlertEntry;

// The journal of the program without a display: every alert goes through the eight windows'
// rules, as on the desk, and what a window accepts is journaled. The writer's notes, its losses
// included, go to the debug output (standard error), one line each.
class THeadlessRecorder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THeadlessRecorder)

public:
    explicit THeadlessRecorder(const TJournalTarget &target);

    void ReceiveAlert(const TAlertEntry &entry);

    // The journal cannot be written by this program at all (refused, written by another
    // recorder, a newer schema): a recorder then has nothing to do. With the writer's note.
    std::function<void(const QString &note)> OnCannotJournal;

    // Ends the writer within TJournalWriter::EndBound; what was still waiting is counted on
    // standard error.
    TJournalWriter::TEnd Finish();

private:
    TJournalWriter m_writer;
    std::array<TAlertWindowState, AlertWindowCount> m_windows;
};
