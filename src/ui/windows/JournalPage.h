#pragma once

#include <QWidget>

class QCheckBox;
class QSpinBox;
class TDeskJournal;
class TPlainTextLabel;

// The main window's page for the journal: on or off, how long and how much it keeps, and what
// it is doing.
class TJournalPage : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJournalPage)

public:
    explicit TJournalPage(TDeskJournal &journal, QWidget *parent = nullptr);

    QCheckBox *EnabledBox() const { return m_enabled; }
    QSpinBox *KeepDaysBox() const { return m_keepDays; }
    QSpinBox *MaxGiBBox() const { return m_maxGiB; }
    TPlainTextLabel *StatusLabel() const { return m_status; }

    // Shows the journal's settings and state again (after the settings were read).
    void Update();

private:
    TDeskJournal &m_journal;
    QCheckBox *m_enabled;
    QSpinBox *m_keepDays;
    QSpinBox *m_maxGiB;
    TPlainTextLabel *m_status;
};
