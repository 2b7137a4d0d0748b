/*
 * Shows a journal of alerts in a grid, narrowed by the filter controls above it. Edits of the
 * controls end in ApplyFilter, at once or after a pause in typing; unless the typed time range is
 * refused, it builds a filter from the controls and gives it to the model, which reports its
 * count, problems and export progress back by signals. New alerts are looked for on a timer or
 * when JournalWritten is called. An export runs in the model, whose signals update and end the
 * progress dialog. A replay starts the program again with arguments for the chosen alert.
 */
#include "ui/windows/HistoryWindow.h"

#include "journal/TypedTime.h"
#include "pravel/alerts/AlertTable.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/history/HistoryModel.h"
#include "pravel/history/ReplayArguments.h"
#include "ui/Accelerators.h"
#include "ui/CsvSaveDialog.h"
#include "ui/PlainTextLabel.h"
#include "ui/WindowPlacement.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/HistoryGrid.h"
#include "ui/grid/ShownText.h"
#include "ui/windows/AlertWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How long after the last key a typed symbol is searched for.
constexpr int TypingPauseMs = 300;
// How often a window whose journal another program writes looks for new alerts.
constexpr int PollIntervalMs = 2000;
// An export that takes longer than this shows its progress, and a way to stop it.
constexpr int ExportProgressAfterMs = 500;

// A range's ends as the window first offers them: today's first and last second.
const QString DefaultFrom = QStringLiteral("00:00:00");
const QString DefaultTo = QStringLiteral("23:59:59");

} // namespace

THistoryWindow::THistoryWindow(const TJournalTarget &journal, QWidget *parent)
    : QWidget(parent, Qt::Window), m_journal(journal), m_model(new THistoryModel(journal, this)),
      m_grid(new THistoryGrid(this)), m_countLabel(new QLabel(this)),
      m_status(new TPlainTextLabel(this)),
      m_exportButton(new QPushButton(QStringLiteral("Export to CSV…"), this)),
      m_popupMenu(new QMenu(this)), m_placement(nullptr), m_nowUs(JournalNowUs),
      m_launcher([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      })
{
    setWindowTitle(QStringLiteral("History"));
    resize(900, 520);
    m_placement = new TWindowPlacement(this);
    m_grid->setFont(AlertGridFont());
    m_grid->SetModel(m_model);
    m_status->setAccessibleName(QStringLiteral("History status"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CreateFilters());
    layout->addWidget(m_grid, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_countLabel);
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_exportButton);
    layout->addLayout(bottom);

    connect(m_grid, &TOwnerDrawGrid::symbolClicked, this, &THistoryWindow::symbolClicked);
    connect(m_model, &THistoryModel::countChanged, this, &THistoryWindow::ShowCount);
    connect(m_model, &THistoryModel::problemChanged, this, &THistoryWindow::ShowStatus);
    connect(m_model, &THistoryModel::exported, this,
            [this](bool ok, qint64 rows, const QString &error) {
                EndExportProgress(ok ? QStringLiteral("Exported %L1 alerts.").arg(rows)
                                     : QStringLiteral("Export failed: %1").arg(error));
                emit exportFinished(ok, rows, error);
            });
    connect(m_model, &THistoryModel::exportProgress, this, &THistoryWindow::ShowExportProgress);
    connect(m_model, &THistoryModel::exportCancelled, this, [this] {
        EndExportProgress(QStringLiteral("Export cancelled; no file written."));
        emit exportCancelled();
    });
    connect(m_exportButton, &QPushButton::clicked, this, &THistoryWindow::ExportClicked);

    // The shortcuts work anywhere in the window, so the menu only names them.
    connect(m_popupMenu->addAction(QStringLiteral("Copy\tCtrl+C")), &QAction::triggered, this,
            &THistoryWindow::CopySelection);
    connect(m_popupMenu->addAction(QStringLiteral("Export to CSV…")), &QAction::triggered, this,
            &THistoryWindow::ExportClicked);
    m_popupMenu->addSeparator();
    connect(m_popupMenu->addAction(QStringLiteral("Replay from here")), &QAction::triggered, this,
            [this] {
                if (m_menuReceivedUs)
                    ReplayFromReceived(*m_menuReceivedUs);
            });
    Accelerators::MarkMenu(*m_popupMenu);
    connect(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
            &THistoryWindow::CopySelection);
    // Closed as a dialog is: a window looked into and left.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    // Each key starts the 300 ms again, so a symbol typed without longer pauses is searched for
    // once, after its last letter.
    m_symbolTyped.setSingleShot(true);
    m_symbolTyped.setInterval(TypingPauseMs);
    connect(&m_symbolTyped, &QTimer::timeout, this, &THistoryWindow::ApplyFilter);
    m_poll.setInterval(PollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, [this] {
        // Newer alerts come in at the top and push every row down: not under an open menu.
        if (m_popupMenu->isVisible())
            return;
        // The day is checked first, so that after midnight the search for newer alerts already
        // runs under the new day's filter.
        FollowTheClock();
        // With no callback set, or one that answers false, the window looks for itself; otherwise
        // JournalWritten is the way new alerts come in.
        if (!m_writesItself || !m_writesItself())
            m_model->LookForNewer();
    });
    m_poll.start();

    // Only now are the buttons and labels in place for the marks to be shared out. The first
    // ApplyFilter comes last, since it reads every filter control.
    MarkAccelerators();
    UpdateTimeEdits();
    ApplyFilter();
}

THistoryWindow::~THistoryWindow() = default;

// Builds the controls and stores them in the members that CurrentFilter, Choices and SetChoices
// read. Starting values are set before the signals are connected: a slot run earlier would reach
// ApplyFilter or UpdateTimeEdits while later controls, such as m_from, do not exist yet.
QWidget *THistoryWindow::CreateFilters()
{
    auto *filters = new QWidget(this);
    auto *grid = new QGridLayout(filters);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *windows = new QGridLayout;
    for (int number = 1; number <= AlertWindowCount; ++number) {
        auto *box = new QCheckBox(QString::fromLatin1(AlertWindowInfo(number)->Caption), filters);
        box->setChecked(true);
        windows->addWidget(box, (number - 1) / 4, (number - 1) % 4);
        connect(box, &QCheckBox::toggled, this, &THistoryWindow::ApplyFilter);
        m_windowBoxes[std::size_t(number - 1)] = box;
    }
    grid->addLayout(windows, 0, 0, 1, 8);

    m_symbolEdit = new QLineEdit(filters);
    m_symbolEdit->setPlaceholderText(QStringLiteral("any"));
    m_symbolEdit->setMaxLength(64);
    auto *symbolLabel = new QLabel(QStringLiteral("Symbol starts with"), filters);
    symbolLabel->setBuddy(m_symbolEdit);
    connect(m_symbolEdit, &QLineEdit::textEdited, this, [this] { m_symbolTyped.start(); });
    connect(m_symbolEdit, &QLineEdit::returnPressed, this, [this] {
        m_symbolTyped.stop();
        ApplyFilter();
    });

    m_timeRange = new QComboBox(filters);
    // Each item carries its range value as data, and that is what the rest of the code reads.
    // setCurrentIndex below uses Today as a position, so that item must stand at the position
    // equal to its value.
    m_timeRange->addItem(QStringLiteral("Last hour"), LastHour);
    m_timeRange->addItem(QStringLiteral("Today"), Today);
    m_timeRange->addItem(QStringLiteral("From … to …"), Range);
    m_timeRange->addItem(QStringLiteral("All kept"), AllKept);
    m_timeRange->setCurrentIndex(Today);
    auto *timeLabel = new QLabel(QStringLiteral("Received"), filters);
    timeLabel->setBuddy(m_timeRange);
    connect(m_timeRange, &QComboBox::currentIndexChanged, this, [this] {
        UpdateTimeEdits();
        ApplyFilter();
    });

    // Plain text fields: a person types a time as the command line takes it, and the field
    // never rewrites what is typed.
    m_from = new QLineEdit(DefaultFrom, filters);
    m_to = new QLineEdit(DefaultTo, filters);
    m_fromProblem = new QLabel(filters);
    m_toProblem = new QLabel(filters);
    auto *fromLabel = new QLabel(QStringLiteral("From"), filters);
    auto *toLabel = new QLabel(QStringLiteral("To"), filters);
    fromLabel->setBuddy(m_from);
    toLabel->setBuddy(m_to);
    m_from->setPlaceholderText(QStringLiteral("the oldest"));
    m_to->setPlaceholderText(QStringLiteral("now"));
    const QString forms = QStringLiteral("Local time: \"9:30\", \"09:30:15\" (today) or "
                                         "\"2026-12-18 09:30\"; empty: ");
    m_from->setToolTip(forms + QStringLiteral("from the oldest alert kept. Its second included."));
    m_to->setToolTip(forms + QStringLiteral("up to now. Up to the end of its second."));
    for (QLineEdit *edit : {m_from, m_to}) {
        edit->setMaxLength(64);
        connect(edit, &QLineEdit::textEdited, this, [this] {
            // While the text is refused, a search already waiting is called off too, and the model
            // keeps the last filter it was given.
            if (ShowRangeProblem())
                m_symbolTyped.start();
            else
                m_symbolTyped.stop();
        });
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            m_symbolTyped.stop();
            ApplyFilter();
        });
    }
    for (QLabel *problem : {m_fromProblem, m_toProblem}) {
        problem->setTextFormat(Qt::PlainText);
        QPalette palette = problem->palette();
        palette.setColor(QPalette::WindowText, Qt::darkRed);
        problem->setPalette(palette);
    }
    m_fromProblem->setAccessibleName(QStringLiteral("Why From is refused"));
    m_toProblem->setAccessibleName(QStringLiteral("Why To is refused"));

    m_watchlistOnly = new QCheckBox(QStringLiteral("Watchlist only"), filters);
    connect(m_watchlistOnly, &QCheckBox::toggled, this, &THistoryWindow::ApplyFilter);

    grid->addWidget(symbolLabel, 1, 0);
    grid->addWidget(m_symbolEdit, 1, 1);
    grid->addWidget(timeLabel, 1, 2);
    grid->addWidget(m_timeRange, 1, 3);
    grid->addWidget(fromLabel, 1, 4);
    grid->addWidget(m_from, 1, 5);
    grid->addWidget(toLabel, 1, 6);
    grid->addWidget(m_to, 1, 7);
    grid->addWidget(m_fromProblem, 2, 5);
    grid->addWidget(m_toProblem, 2, 7);
    grid->addWidget(m_watchlistOnly, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return filters;
}

void THistoryWindow::MarkAccelerators()
{
    // The letters used so far, handed from one widget to the next through both passes. Texts that
    // already have a mark go first and so claim their letters; the second pass shares out what is
    // left among the rest.
    QString taken;
    for (const bool chosen : {true, false})
        for (QWidget *widget : findChildren<QWidget *>()) {
            // A label counts only with a buddy, for its mark moves the focus there; the alert
            // count and the refusal reasons are passed over.
            if (auto *button = qobject_cast<QAbstractButton *>(widget);
                button && Accelerators::HasMark(button->text()) == chosen)
                button->setText(Accelerators::Marked(button->text(), taken));
            else if (auto *label = qobject_cast<QLabel *>(widget);
                     label && label->buddy() && Accelerators::HasMark(label->text()) == chosen)
                label->setText(Accelerators::Marked(label->text(), taken));
        }
}

void THistoryWindow::UpdateTimeEdits()
{
    const bool range = m_timeRange->currentData().toInt() == Range;
    m_from->setEnabled(range);
    m_to->setEnabled(range);
    ShowRangeProblem();
}

// The result is empty when From or To is refused, with the reason in problem if the caller gave a
// place for it. Today's date comes from the window's clock, for times typed without a date.
std::optional<TReceivedRange> THistoryWindow::TypedRange(TReceivedRange::TProblem *problem) const
{
    return TReceivedRange::FromTyped(
        m_from->text(), m_to->text(), [this] { return LocalDayOf(m_nowUs()); }, problem);
}

// Tells whether the time range can be used, and shows the reason for the refused end. Both labels
// are written each time, so an earlier reason is wiped. The problem is read only when TypedRange
// ran and refused, because any choice other than Range counts as taken without a look at the
// texts.
bool THistoryWindow::ShowRangeProblem()
{
    TReceivedRange::TProblem problem;
    // Only a range in use can be refused.
    const bool taken = m_timeRange->currentData().toInt() != Range || TypedRange(&problem);
    m_fromProblem->setText(!taken && problem.End == TReceivedRange::TProblem::From ? problem.Why
                                                                                   : QString());
    m_toProblem->setText(!taken && problem.End == TReceivedRange::TProblem::To ? problem.Why
                                                                               : QString());
    return taken;
}

// "Today" is stored in the model as a fixed start, which goes stale at midnight. With the window
// open from Monday into Tuesday, the filter still begins at Monday 00:00 while CurrentFilter gives
// Tuesday 00:00; the difference starts a new search. Within one day both are equal and nothing
// happens.
void THistoryWindow::FollowTheClock()
{
    if (m_timeRange->currentData().toInt() == Today &&
        m_model->Filter().Received.FirstUs != CurrentFilter().Received.FirstUs)
        ApplyFilter();
}

// Translates the controls into the model's terms. In Windows an empty list means no limit, so it
// cannot stand for no box ticked: boxes 1 and 3 give {1, 3}, all boxes give an empty list, and
// none gives {0}, a number no window has.
TJournalFilter THistoryWindow::CurrentFilter() const
{
    TJournalFilter filter;
    bool all = true;
    for (int number = 1; number <= AlertWindowCount; ++number) {
        if (WindowBox(number)->isChecked())
            filter.Windows.push_back(number);
        else
            all = false;
    }
    if (all)
        filter.Windows.clear();
    else if (filter.Windows.empty())
        filter.Windows = {0}; // no window at all: nothing passes
    // The bytes as typed, compared as bytes: "%" and "_" are characters like any other.
    filter.SymbolPrefix = m_symbolEdit->text().trimmed().toStdString();
    // The flag is set apart from the list, so an empty watchlist is still told from the box being
    // clear.
    if (m_watchlistOnly->isChecked()) {
        filter.OnlySymbols = true;
        filter.Symbols = m_watchlist.Symbols();
    }
    const qint64 now = m_nowUs();
    // AllKept has no case here and leaves Received as a new filter has it.
    switch (m_timeRange->currentData().toInt()) {
    case LastHour:
        filter.Received.FirstUs = now - qint64(3'600'000'000);
        break;
    case Today:
        filter.Received.FirstUs = LocalDayStartUs(LocalDayOf(now));
        break;
    case Range:
        // A range that is refused keeps the one the model already uses.
        filter.Received = TypedRange(nullptr).value_or(m_model->Filter().Received);
        break;
    }
    return filter;
}

// The controls as they stand, in the form SetChoices puts back. Unlike CurrentFilter it lists the
// ticked windows plainly, be it all of them or none, and keeps the symbol untrimmed.
THistoryWindow::TChoices THistoryWindow::Choices() const
{
    TChoices choices;
    choices.Windows.clear();
    for (int number = 1; number <= AlertWindowCount; ++number)
        if (WindowBox(number)->isChecked())
            choices.Windows.push_back(number);
    choices.SymbolPrefix = m_symbolEdit->text();
    choices.TimeRange = TTimeRange(m_timeRange->currentData().toInt());
    choices.From = m_from->text();
    choices.To = m_to->text();
    choices.WatchlistOnly = m_watchlistOnly->isChecked();
    return choices;
}

void THistoryWindow::SetChoices(const TChoices &choices)
{
    {
        // One search for them all, not one for each control.
        std::vector<QSignalBlocker> blockers;
        for (QObject *control : std::initializer_list<QObject *>{m_symbolEdit, m_timeRange, m_from,
                                                                 m_to, m_watchlistOnly})
            blockers.emplace_back(control);
        for (QCheckBox *box : m_windowBoxes)
            blockers.emplace_back(box);
        for (int number = 1; number <= AlertWindowCount; ++number)
            WindowBox(number)->setChecked(std::find(choices.Windows.begin(), choices.Windows.end(),
                                                    number) != choices.Windows.end());
        m_symbolEdit->setText(choices.SymbolPrefix);
        if (const int index = m_timeRange->findData(choices.TimeRange); index >= 0)
            m_timeRange->setCurrentIndex(index);
        if (choices.From)
            m_from->setText(*choices.From);
        if (choices.To)
            m_to->setText(*choices.To);
        m_watchlistOnly->setChecked(choices.WatchlistOnly);
    }
    // The blockers are gone with the block above. What the silenced signals would have done is now
    // done once by hand, and a search waiting for a pause in typing is dropped, as this one covers
    // it.
    m_symbolTyped.stop();
    UpdateTimeEdits();
    ApplyFilter();
}

// The one way by which the controls' values reach the model. A refused time range leaves the
// model's filter as it was.
void THistoryWindow::ApplyFilter()
{
    if (!ShowRangeProblem())
        return;
    m_exportNote.clear();
    m_model->SetFilter(CurrentFilter());
    ShowStatus();
}

// Ticks one window's box and clears the others; a number outside the catalogue changes nothing.
// The signals are held back because each changed box would otherwise start a search of its own.
void THistoryWindow::ChooseWindow(int windowNumber)
{
    if (windowNumber < 1 || windowNumber > AlertWindowCount)
        return;
    for (int number = 1; number <= AlertWindowCount; ++number) {
        const QSignalBlocker blocker(WindowBox(number));
        WindowBox(number)->setChecked(number == windowNumber);
    }
    ApplyFilter();
}

void THistoryWindow::SetWatchlist(const TWatchlist &watchlist)
{
    // Compared before the copy overwrites the old list. The marks are set again either way, but
    // the search is repeated only when the list differs and the filter depends on it.
    const bool changed = !(watchlist == m_watchlist);
    m_watchlist = watchlist;
    // Marked as the alert windows mark them.
    m_grid->SetMarked(m_watchlist.empty() ? TOwnerDrawGrid::TMarkedQuery()
                                          : [this](const std::string &symbol) {
                                                return m_watchlist.Contains(symbol);
                                            });
    if (changed && m_watchlistOnly->isChecked())
        ApplyFilter();
}

void THistoryWindow::SetJournalNote(const QString &note)
{
    m_journalNote = note;
    ShowStatus();
}

// The counterpart of the poll, for when the writing is known of at once. It does not wait for an
// open menu: the menu remembers its alert by time, so rows that move do not change what it
// replays.
void THistoryWindow::JournalWritten()
{
    FollowTheClock();
    m_model->LookForNewer();
}

void THistoryWindow::ShowCount()
{
    // A negative count means there is none to show. With a problem the label stays blank, since
    // the status line gives the reason.
    const qint64 count = m_model->Count();
    if (count < 0)
        m_countLabel->setText(m_model->Problem().isEmpty() ? QStringLiteral("Counting…")
                                                           : QString());
    else
        m_countLabel->setText(count == 1 ? QStringLiteral("1 alert")
                                         : QStringLiteral("%L1 alerts").arg(count));
}

void THistoryWindow::ShowStatus()
{
    QStringList parts;
    if (!m_model->Problem().isEmpty())
        parts << QStringLiteral("No journal to show: %1").arg(m_model->Problem());
    if (!m_journalNote.isEmpty())
        parts << m_journalNote;
    if (!m_exportNote.isEmpty())
        parts << m_exportNote;
    m_status->SetFullText(parts.join(QStringLiteral(" ")));
    ShowCount();
}

bool THistoryWindow::CopySelection() const
{
    const std::vector<int> rows = m_grid->SelectedRows();
    if (rows.empty())
        return false;
    TTableRows table{HistoryTitles()};
    for (const int row : rows)
        table.push_back(HistoryRow(m_model->Record(row)));
    QApplication::clipboard()->setText(QString::fromStdString(TabSeparatedText(table)));
    return true;
}

void THistoryWindow::Export(const QString &fileName)
{
    m_exportNote = QStringLiteral("Exporting…");
    ShowStatus();
    if (m_exportProgress)
        m_exportProgress->deleteLater();
    // Modal to this window alone, so that the desk and its alerts go on.
    m_exportProgress = new QProgressDialog(QStringLiteral("Exporting alerts…"),
                                           QStringLiteral("Cancel"), 0, 0, this);
    // With both ends of the range at 0 the bar only shows that work goes on, until
    // ShowExportProgress knows a total.
    m_exportProgress->setWindowTitle(QStringLiteral("Export to CSV"));
    m_exportProgress->setWindowModality(Qt::WindowModal);
    // The dialog must not reset or hide itself at the full value; EndExportProgress takes it away.
    m_exportProgress->setAutoReset(false);
    m_exportProgress->setAutoClose(false);
    m_exportProgress->setMinimumDuration(ExportProgressAfterMs);
    connect(m_exportProgress, &QProgressDialog::canceled, this, [this] {
        // Cancelling is a request: this note stands until the model reports how the export ended.
        m_model->CancelExport();
        m_exportNote = QStringLiteral("Cancelling the export…");
        ShowStatus();
    });
    // Shown after the wait whether or not a page has been written by then (the first page of a
    // narrow search over millions of alerts can take a while); it goes with the export.
    QTimer::singleShot(ExportProgressAfterMs, m_exportProgress, [dialog = m_exportProgress.data()] {
        if (!dialog->wasCanceled())
            dialog->show();
    });
    // Last, so that the dialog and the note are there for whatever the model signals, even at
    // once.
    m_model->Export(fileName);
}

void THistoryWindow::ShowExportProgress(qint64 rows)
{
    if (!m_exportProgress || m_exportProgress->wasCanceled())
        return;
    const qint64 count = m_model->Count();
    // The bar counts in thousands, which an int holds for any journal; alerts that came in
    // since the count make the total a little larger.
    constexpr qint64 unit = 1000;
    if (count >= 0) {
        // For 12,345 rows of 50,000 the maximum is 50 and the value 12. Under 1,000 alerts the
        // division gives 0, which would mean a busy bar, so the maximum is at least 1.
        const qint64 total = std::max(count, rows);
        m_exportProgress->setMaximum(int(std::max<qint64>(total / unit, 1)));
        m_exportProgress->setLabelText(
            QStringLiteral("Exporting alerts… %L1 of %L2").arg(rows).arg(total));
    } else {
        m_exportProgress->setLabelText(QStringLiteral("Exporting alerts… %L1").arg(rows));
    }
    // While no count is known the maximum is 0 and the bar is left busy. The value stops one below
    // the maximum, 49 of 50, so the bar is not full before the end is reported. Qt may process
    // events inside setValue of a modal dialog, and the export can end there, so nothing after it
    // uses the dialog.
    if (m_exportProgress->maximum() > 0)
        m_exportProgress->setValue(
            int(std::min<qint64>(rows / unit, m_exportProgress->maximum() - 1)));
}

void THistoryWindow::EndExportProgress(const QString &note)
{
    if (m_exportProgress) {
        m_exportProgress->hide();
        // Later, for the dialog may be in the middle of its own handling.
        m_exportProgress->deleteLater();
        // From here on late progress reports find no dialog and do nothing.
        m_exportProgress = nullptr;
    }
    m_exportNote = note;
    ShowStatus();
}

void THistoryWindow::ExportClicked()
{
    const QString fileName = TCsvSaveDialog::Ask(this, QStringLiteral("History.csv"));
    if (!fileName.isEmpty())
        Export(fileName);
}

bool THistoryWindow::ReplayFrom(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return false;
    return ReplayFromReceived(m_model->Record(row).ReceivedUs);
}

// Starts this same program as a separate process, with arguments made from the alert's time and
// the journal. True says only that the launch worked; a failure is told to the user here, so
// callers need no message of their own.
bool THistoryWindow::ReplayFromReceived(qint64 receivedUs)
{
    const QStringList arguments = ReplayArguments(receivedUs, m_journal);
    if (m_launcher(QCoreApplication::applicationFilePath(), arguments))
        return true;
    ShowPlainMessage(
        this, QMessageBox::Warning, QStringLiteral("Replay from here"),
        QStringLiteral("Cannot start %1.").arg(QCoreApplication::applicationFilePath()));
    return false;
}

void THistoryWindow::closeEvent(QCloseEvent *event)
{
    // The base class handles the event first; closed is sent only if the close was accepted.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void THistoryWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu belongs to the grid. The event's position is in the window's coordinates, as the
    // grid's geometry is, while RowAt is given a point in those of the viewport, hence the mapping
    // below.
    if (!m_grid->geometry().contains(event->pos())) {
        event->ignore();
        return;
    }
    int row = m_grid->RowAt(m_grid->viewport()->mapFromGlobal(event->globalPos()));
    if (row < 0)
        row = m_grid->CurrentRow();
    // The alert itself, not its row: newer ones may push it down before an item is chosen.
    m_menuReceivedUs.reset();
    // Without a valid row the time stays empty, and "Replay from here" then does nothing.
    if (row >= 0 && row < m_model->rowCount())
        m_menuReceivedUs = m_model->Record(row).ReceivedUs;
    m_popupMenu->popup(event->globalPos());
}
