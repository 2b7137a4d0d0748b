#include "pravel/DeskJournal.h"

#include "pravel/settings/DeclaredSettings.h"
#include "pravel/settings/SettingsStore.h"
#include "shared/ErrorReports.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool AllowedInThisProgram = false;

} // namespace

void TDeskJournal::AllowForThisProgram(bool allowed)
{
    AllowedInThisProgram = allowed;
}

TDeskJournal::TDeskJournal(TJournalTarget target, QObject *parent)
    : QObject(parent), m_target(std::move(target)), m_allowed(AllowedInThisProgram)
{
    SetStatus(tr("The journal is off."), false);
}

TDeskJournal::~TDeskJournal()
{
    if (!m_writer)
        return;
    // The end of the program: the debug window may have gone, so what was not journaled is
    // said on standard error.
    const TJournalWriter::TEnd end = m_writer->Finish();
    if (!end.Note.isEmpty())
        std::fprintf(stderr, "pravel-alerts: journal: %s\n", end.Note.toLocal8Bit().constData());
    if (!end.Ended) {
        // The disk holds the writer's thread beyond the bound; the program ends without it
        // (its settings are saved by now), rather than hang at a log-out or a SIGTERM.
        TJournalWriter::SayNotLetGo();
        std::_Exit(EXIT_FAILURE);
    }
}

void TDeskJournal::ReadSettings(const TSettingsStore &settings)
{
    m_enabled = Settings::JournalEnabled.Read(settings);
    m_keepDays = std::max(1, Settings::JournalKeepDays.Read(settings));
    m_maxGiB = std::max(1, Settings::JournalMaxGiB.Read(settings));
    Restart();
}

void TDeskJournal::WriteSettings(TSettingsStore &settings) const
{
    Settings::JournalEnabled.Write(settings, m_enabled);
    Settings::JournalKeepDays.Write(settings, m_keepDays);
    Settings::JournalMaxGiB.Write(settings, m_maxGiB);
}

void TDeskJournal::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Restart();
}

void TDeskJournal::SetRetention(int keepDays, int maxGiB)
{
    m_keepDays = std::max(1, keepDays);
    m_maxGiB = std::max(1, maxGiB);
    if (m_writer)
        m_writer->SetRetention(m_keepDays, qint64(m_maxGiB) << 30);
}

std::function<void(TJournalRecord &&)> TDeskJournal::Observer()
{
    return [journal = QPointer<TDeskJournal>(this)](TJournalRecord &&record) {
        if (journal && journal->m_writer)
            journal->m_writer->Append(std::move(record));
    };
}

void TDeskJournal::Restart()
{
    if (m_writer) {
        const TJournalWriter::TEnd end = m_writer->Finish();
        if (!end.Note.isEmpty())
            NoteInDebugLog("Journal: " + end.Note.toStdString());
        m_writer.reset();
    }
    if (!m_allowed) {
        SetStatus(tr("No journal in this run."), false);
        return;
    }
    if (!m_enabled) {
        SetStatus(tr("The journal is off."), false);
        return;
    }
    TJournalWriter::TOptions options;
    options.RetentionDays = m_keepDays;
    options.MaxBytes = qint64(m_maxGiB) << 30;
    m_writer = std::make_unique<TJournalWriter>(m_target, options);
    connect(m_writer.get(), &TJournalWriter::StateChanged, this,
            [this](TJournalWriter::TState state, const QString &note) {
                NoteInDebugLog("Journal: " + note.toStdString());
                SetStatus(note, state != TJournalWriter::Writing);
            });
    connect(m_writer.get(), &TJournalWriter::Written, this, &TDeskJournal::written);
    // A loss is said at once, in the log and as trouble on the main window, until the journal
    // changes state again.
    connect(m_writer.get(), &TJournalWriter::Lost, this, [this](qint64, const QString &note) {
        NoteInDebugLog("Journal: " + note.toStdString());
        SetStatus(note, true);
    });
    SetStatus(tr("The journal keeps the alerts in %1.").arg(m_target.Describe()), false);
}

void TDeskJournal::SetStatus(const QString &text, bool trouble)
{
    m_status = text;
    m_trouble = trouble;
    emit statusChanged();
}
