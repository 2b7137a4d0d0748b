/*
 * Puts the journal's settings into controls: an edit goes straight to the journal, and each
 * statusChanged from it refills the controls through Update, which writes nothing back.
 */
#include "ui/windows/JournalPage.h"

#include "pravel/DeskJournal.h"
#include "ui/PlainTextLabel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QSpinBox>

TJournalPage::TJournalPage(TDeskJournal &journal, QWidget *parent)
    : QWidget(parent), m_journal(journal),
      m_enabled(new QCheckBox(QStringLiteral("Keep a journal of the alerts"), this)),
      m_keepDays(new QSpinBox(this)), m_maxGiB(new QSpinBox(this)),
      m_status(new TPlainTextLabel(this))
{
    setObjectName(QStringLiteral("Journal"));
    // The range comes before the first Update: a spin box stops at 99 by default and would cut a
    // longer period.
    m_keepDays->setRange(1, 3650);
    m_keepDays->setSuffix(QStringLiteral(" days"));
    m_maxGiB->setRange(1, 1024);
    m_maxGiB->setSuffix(QStringLiteral(" GiB"));
    m_status->setWordWrap(true);
    auto *layout = new QFormLayout(this);
    layout->addRow(m_enabled);
    layout->addRow(QStringLiteral("Keep for"), m_keepDays);
    layout->addRow(QStringLiteral("Keep at most"), m_maxGiB);
    layout->addRow(m_status);
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_journal.SetEnabled(on); });
    // Either box sends both numbers, since the journal takes them as a pair.
    const auto retention = [this] {
        m_journal.SetRetention(m_keepDays->value(), m_maxGiB->value());
    };
    connect(m_keepDays, &QSpinBox::valueChanged, this, retention);
    connect(m_maxGiB, &QSpinBox::valueChanged, this, retention);
    connect(&m_journal, &TDeskJournal::statusChanged, this, &TJournalPage::Update);
    Update();
}

void TJournalPage::Update()
{
    // Without the blockers a refill would write back half-updated settings: with boxes at 1 and 1
    // and a journal at 30 days and 5 GiB, setValue(30) would call SetRetention(30, 1).
    const QSignalBlocker enabledBlocker(m_enabled);
    const QSignalBlocker daysBlocker(m_keepDays);
    const QSignalBlocker sizeBlocker(m_maxGiB);
    m_enabled->setChecked(m_journal.Enabled());
    m_enabled->setEnabled(m_journal.AllowedThisRun());
    m_keepDays->setValue(m_journal.KeepDays());
    m_maxGiB->setValue(m_journal.MaxGiB());
    m_status->setText(m_journal.StatusText());
}
