#pragma once

#include "journal/JournalRecord.h"
#include "journal/JournalTarget.h"
#include "journal/JournalWriter.h"
#include "pravel/settings/DeclaredSettings.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The desk's journal: on or off and how long it keeps alerts, as the user set it (settings
// section "Journal"), and the writer while it is on. The alert windows hand it what they
// accept through Observer(); the main window shows its state. Only a program that allows it
// (the desk's main(), unless --no-journal) journals at all, so that a test's main window
// never writes to a user's journal.
class TDeskJournal : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDeskJournal)

public:
    static void AllowForThisProgram(bool allowed);

    explicit TDeskJournal(TJournalTarget target, QObject *parent = nullptr);
    ~TDeskJournal() override;

    // Starts (or not) as the settings say.
    void ReadSettings(const TSettingsStore &settings);
    void WriteSettings(TSettingsStore &settings) const;

    bool AllowedThisRun() const { return m_allowed; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    int KeepDays() const { return m_keepDays; }
    int MaxGiB() const { return m_maxGiB; }
    void SetRetention(int keepDays, int maxGiB);

    // For each alert window's accepted alerts; it outlives the journal harmlessly.
    std::function<void(TJournalRecord &&)> Observer();

    // One line on the journal's state; Trouble when the trader should look.
    QString StatusText() const { return m_status; }
    bool Trouble() const { return m_trouble; }
    const TJournalTarget &Target() const { return m_target; }
    TJournalWriter *Writer() const { return m_writer.get(); }

    // Whether this desk writes the journal itself; when it does not, another program may.
    bool Writes() const { return m_writer && m_writer->State() == TJournalWriter::Writing; }

signals:
    void statusChanged();
    // Alerts were written to the journal, for whatever shows it as it grows.
    void written();

private:
    void Restart();
    void SetStatus(const QString &text, bool trouble);

    const TJournalTarget m_target;
    const bool m_allowed;
    bool m_enabled = true;
    int m_keepDays = Settings::DefaultJournalKeepDays;
    int m_maxGiB = Settings::DefaultJournalMaxGiB;
    std::unique_ptr<TJournalWriter> m_writer;
    QString m_status;
    bool m_trouble = false;
};
