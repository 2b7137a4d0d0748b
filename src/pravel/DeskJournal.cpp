#include "pravel/DeskJournal.h"

#include "pravel/settings/SettingsStore.h"
#include "shared/ErrorReports.h"

#include <algorithm>

namespace {

const QString Section = QStringLiteral("Journal");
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

TDeskJournal::~TDeskJournal() = default;

void TDeskJournal::ReadSettings(const TSettingsStore &settings)
{
    m_enabled = settings.ReadBool(Section, QStringLiteral("Enabled"), true);
    m_keepDays =
        std::max(1, settings.ReadInteger(Section, QStringLiteral("KeepDays"), DefaultKeepDays));
    m_maxGiB = std::max(1, settings.ReadInteger(Section, QStringLiteral("MaxGiB"), DefaultMaxGiB));
    Restart();
}

void TDeskJournal::WriteSettings(TSettingsStore &settings) const
{
    settings.WriteBool(Section, QStringLiteral("Enabled"), m_enabled);
    settings.WriteInteger(Section, QStringLiteral("KeepDays"), m_keepDays);
    settings.WriteInteger(Section, QStringLiteral("MaxGiB"), m_maxGiB);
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
    m_writer.reset();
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
    SetStatus(tr("The journal keeps the alerts in %1.").arg(m_target.Describe()), false);
}

void TDeskJournal::SetStatus(const QString &text, bool trouble)
{
    m_status = text;
    m_trouble = trouble;
    emit statusChanged();
}
