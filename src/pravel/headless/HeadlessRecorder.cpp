/*
 * Sorts alerts to the window state each one names and appends the records those windows accept to
 * the journal writer. The constructor makes all the connections, so ReceiveAlert only has to pick
 * a window. Finish comes last, once no more alerts are delivered.
 */
#include "pravel/headless/HeadlessRecorder.h"

#include "shared/ErrorReports.h"

THeadlessRecorder::THeadlessRecorder(const TJournalTarget &target) : m_writer(target)
{
    connect(&m_writer, &TJournalWriter::StateChanged, this,
            [this](TJournalWriter::TState state, const QString &note) {
                NoteInDebugLog("journal: " + note.toStdString());
                // The callback is looked up when the state changes, not when connecting, because
                // the owner sets it after construction.
                if ((state == TJournalWriter::ReadOnly || state == TJournalWriter::Off) &&
                    OnCannotJournal)
                    OnCannotJournal(note);
            });
    connect(&m_writer, &TJournalWriter::Lost, this,
            [](qint64, const QString &note) { NoteInDebugLog("journal: " + note.toStdString()); });
    for (int number = 1; number <= AlertWindowCount; ++number) {
        TAlertWindowState &window = m_windows[std::size_t(number - 1)];
        window.Setup(number, AlertWindowInfo(number)->Kind);
        window.OnAccepted = [this](TJournalRecord &&record) { m_writer.Append(std::move(record)); };
    }
}

void THeadlessRecorder::ReceiveAlert(const TAlertEntry &entry)
{
    // Window numbers start at 1 and the array at 0, so window 1 is slot 0. Other ids, -1 included,
    // are ignored and never index the array.
    if (entry.WindowId >= 1 && entry.WindowId <= AlertWindowCount)
        m_windows[std::size_t(entry.WindowId - 1)].ReceiveAlert(entry);
}

TJournalWriter::TEnd THeadlessRecorder::Finish()
{
    const TJournalWriter::TEnd end = m_writer.Finish();
    if (!end.Note.isEmpty())
        NoteInDebugLog("journal: " + end.Note.toStdString());
    return end;
}
