#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalTarget.h"
#include "pravel/watchlist/Watchlist.h"

#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class THistoryGrid;
class THistoryModel;
class TPlainTextLabel;
class TWindowPlacement;

// The alerts the journal kept, newest first, searched by window, symbol, time and the watchlist,
// in the alert windows' own colours. Alerts journaled while it is open come in at the top when
// the search reaches the present. From a row the user copies, exports the whole result as CSV,
// or starts a replay desk there. A journal that is off, absent or busy is said so, no more.
class THistoryWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THistoryWindow)

public:
    enum TTimeRange
    {
        LastHour,
        Today,
        Range,
        AllKept
    };

    // What the user chose in the filters, as the settings keep it.
    struct TChoices
    {
        // The windows checked (1 … 8), in order.
        std::vector<int> Windows{1, 2, 3, 4, 5, 6, 7, 8};
        QString SymbolPrefix;
        TTimeRange TimeRange = Today;
        // The ends of a range as typed (ParseTypedTime's forms; empty: open); none: as they are.
        std::optional<QString> From;
        std::optional<QString> To;
        bool WatchlistOnly = false;
    };

    // Starts a program on its own, as QProcess::startDetached does; false when it cannot.
    using TLauncher = std::function<bool(const QString &program, const QStringList &arguments)>;

    explicit THistoryWindow(const TJournalTarget &journal, QWidget *parent = nullptr);
    ~THistoryWindow() override;

    // Shows only this window's alerts (1 … 8).
    void ChooseWindow(int windowNumber);
    void SetWatchlist(const TWatchlist &watchlist);
    // One line on the desk's journal (off, paused), shown beside the search's own state.
    void SetJournalNote(const QString &note);
    // Tells whether this desk writes the journal; while it does not, the window looks for new
    // alerts now and then itself, since another program may write it.
    void SetWritesItself(std::function<bool()> writes) { m_writesItself = std::move(writes); }
    // The desk wrote alerts to the journal.
    void JournalWritten();

    TChoices Choices() const;
    // Sets the controls, then searches once.
    void SetChoices(const TChoices &choices);
    // Its restored rectangle, kept while it is maximised or minimised.
    TWindowPlacement *Placement() const { return m_placement; }

    // The search the controls describe, with "now" as the clock gives it; while the typed range
    // is refused, the range of the search shown.
    TJournalFilter CurrentFilter() const;
    // Starts the search the controls describe, unless the typed range is refused: then the
    // reason shows beside the field at fault and the search shown stays.
    void ApplyFilter();
    // Now in the journal's time; tests fix it.
    void SetClock(std::function<qint64()> nowUs) { m_nowUs = std::move(nowUs); }

    // Copies the selected rows, with the titles, tab-separated; false when none is selected.
    bool CopySelection() const;
    // Writes every alert of the search as CSV; exportFinished tells how it went. An export that
    // takes a while shows its progress in a dialog whose Cancel stops it, leaving no file behind
    // (exportCancelled instead).
    void Export(const QString &fileName);
    // The dialog of the export under way; none once it has ended.
    QProgressDialog *ExportProgress() const { return m_exportProgress; }
    // Starts a replay desk from the alert in this row; false when it could not be started.
    bool ReplayFrom(int row);
    void SetLauncher(TLauncher launcher) { m_launcher = std::move(launcher); }

    QCheckBox *WindowBox(int windowNumber) const { return m_windowBoxes.at(windowNumber - 1); }
    QLineEdit *SymbolEdit() const { return m_symbolEdit; }
    QComboBox *TimeRangeBox() const { return m_timeRange; }
    QLineEdit *FromEdit() const { return m_from; }
    QLineEdit *ToEdit() const { return m_to; }
    // Why the typed From or To is refused; empty while it is taken.
    QLabel *FromProblem() const { return m_fromProblem; }
    QLabel *ToProblem() const { return m_toProblem; }
    QCheckBox *WatchlistOnlyBox() const { return m_watchlistOnly; }
    QLabel *CountLabel() const { return m_countLabel; }
    TPlainTextLabel *StatusLabel() const { return m_status; }
    THistoryGrid *Grid() const { return m_grid; }
    THistoryModel *Model() const { return m_model; }
    QMenu *PopupMenu() const { return m_popupMenu; }
    QPushButton *ExportButton() const { return m_exportButton; }

signals:
    void symbolClicked(const QByteArray &symbol);
    void exportFinished(bool ok, qint64 rows, const QString &error);
    void exportCancelled();
    // The user closed the window (it goes with its searches then).
    void closed();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *CreateFilters();
    void MarkAccelerators();
    void ShowCount();
    void ShowStatus();
    void ExportClicked();
    void UpdateTimeEdits();
    // The range the fields describe; nothing, and why, when it is refused.
    std::optional<TReceivedRange> TypedRange(TReceivedRange::TProblem *problem) const;
    // Says beside the fields why the typed range is refused, or nothing; whether it is taken.
    bool ShowRangeProblem();
    // "Today" starts again at midnight: the search moves on with the clock.
    void FollowTheClock();
    void ShowExportProgress(qint64 rows);
    void EndExportProgress(const QString &note);
    bool ReplayFromReceived(qint64 receivedUs);

    TJournalTarget m_journal;
    THistoryModel *m_model;
    THistoryGrid *m_grid;
    std::array<QCheckBox *, 8> m_windowBoxes{};
    QLineEdit *m_symbolEdit = nullptr;
    QComboBox *m_timeRange = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_fromProblem = nullptr;
    QLabel *m_toProblem = nullptr;
    QCheckBox *m_watchlistOnly = nullptr;
    QLabel *m_countLabel;
    TPlainTextLabel *m_status;
    QPushButton *m_exportButton;
    QMenu *m_popupMenu;
    TWindowPlacement *m_placement;
    QPointer<QProgressDialog> m_exportProgress;
    QTimer m_symbolTyped;
    QTimer m_poll;
    TWatchlist m_watchlist;
    QString m_journalNote;
    QString m_exportNote;
    // When the alert the menu was opened on was received; none: no alert there.
    std::optional<qint64> m_menuReceivedUs;
    std::function<bool()> m_writesItself;
    std::function<qint64()> m_nowUs;
    TLauncher m_launcher;
};
