#include "pravel/headless/HeadlessRecorder.h"

#include "shared/ErrorReports.h"

THeadlessRecorder::THeadlessRecorder(const TJournalTarget &target) : m_writer(target)
{
    connect(&m_writer, &TJournalWriter::StateChanged, this,
            [](TJournalWriter::TState, const QString &note) {
                NoteInDebugLog("journal: " + note.toStdString());
            });
    for (int number = 1; number <= AlertWindowCount; ++number) {
        TAlertWindowState &window = m_windows[std::size_t(number - 1)];
        window.Setup(number, AlertWindowInfo(number)->Kind);
        window.OnAccepted = [this](TJournalRecord &&record) { m_writer.Append(std::move(record)); };
    }
}

void THeadlessRecorder::ReceiveAlert(const TAlertEntry &entry)
{
    if (entry.WindowId >= 1 && entry.WindowId <= AlertWindowCount)
        m_windows[std::size_t(entry.WindowId - 1)].ReceiveAlert(entry);
}
