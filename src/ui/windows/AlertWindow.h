#pragma once

#include "pravel/alerts/AlertWindowState.h"
#include "pravel/connection/FeedHealth.h"
#include "pravel/connection/MainConnection.h"
#include "pravel/watchlist/Watchlist.h"
#include "pravel/watchlist/WatchlistView.h"
#include "shared/CsvWriter.h"
#include "shared/WakeMeSoon.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TBollingerGrid;
class TOwnerDrawGrid;
class TQuickStrikeGrid;
class TStaleBanner;
class TStaleRowsMark;
class TSymbolOnlyGrid;

// One of the eight alert windows. It takes the alerts addressed to its window number, reads each
// once, and shows its list in the grid of its kind; every alert it takes is then signalled, for
// whatever else follows the window's alerts. Closing the window only hides it. A click on a
// symbol is only signalled; whoever made the window decides where it goes.
class TAlertWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertWindow)

public:
    explicit TAlertWindow(TMonotonicClock clock = MonotonicNow);
    ~TAlertWindow() override;

    // Gives the window its number (1 to 8), caption, kind, grid and colours. Called once.
    void SetupWindow(int windowId);

    // Takes an alert that names this window; others are left alone.
    void ReceiveAlert(const TAlertEntry &entry);
    // The same for an alert text, read here.
    void ReceiveAlert(const std::string &data) { ReceiveAlert(TAlertEntry(data)); }

    // Has the connection hand this window the alerts for its number, until the window goes.
    // Called once, after SetupWindow.
    void ListenTo(TMainConnection &connection);

    // Puts items after the window's own in its context menu; a window without a menu of its own
    // (Bollinger) gets one with just these.
    void AddContextMenuActions(const QList<QAction *> &actions);
    // Marks the rows stale, and says since when in the title, while the feed is not current;
    // both go when it is again.
    void SetFeedHealth(const TFeedHealthStatus &status);
    bool RowsMarkedStale() const;
    // A note after the caption in the title, such as a replay's clock; empty: none.
    void SetTitleMark(const QString &mark);

    // Empties a quickstrike or symbol-only window; a Bollinger window stays as it is.
    void ClearWindow();

    // Drops the Bollinger entries whose two minutes are up; the timer calls it every second.
    void ExpireBollingersTimerTimer();

    // Hands every alert the window accepts to Observer, as the journal keeps it.
    void SetAcceptedObserver(std::function<void(TJournalRecord &&)> observer)
    {
        m_state.OnAccepted = std::move(observer);
    }

    int Tag() const { return m_state.WindowNumber(); }
    TAlertWindowKind WindowKind() const { return m_state.WindowKind(); }
    const TAlertWindowState &State() const { return m_state; }

    TQuickStrikeGrid *QuickStrikeGrid() const { return m_quickStrikeGrid; }
    TBollingerGrid *BollingerGrid() const { return m_bollingerGrid; }
    TSymbolOnlyGrid *SymbolOnlyGrid() const { return m_symbolOnlyGrid; }
    // The grid of the window's kind.
    TOwnerDrawGrid *Grid() const;
    // The window's menu; "Clear Window" is in it except in a Bollinger window.
    QMenu *PopupMenu() const { return m_popupMenu; }
    QAction *ClearWindowMenuItem() const { return m_clearWindowMenuItem; }
    const QTimer &ExpireBollingersTimer() const { return m_expireBollingersTimer; }

    // The grid marks the symbols of the watchlist and, while WatchlistOnly is on, shows no other.
    void SetWatchlist(const TWatchlist &watchlist);
    bool WatchlistOnly() const { return m_watchlistOnly; }
    void SetWatchlistOnly(bool on);

    bool StaysOnTop() const;
    void SetStaysOnTop(bool on);

    // Whether the rows hold still while the pointer rests over them or the list is scrolled
    // away from its top (see TOwnerDrawGrid::RowsHeld); on by default.
    bool HoldsRowsUnderPointer() const { return m_holdsRowsUnderPointer; }
    void SetHoldsRowsUnderPointer(bool on);
    // Alerts taken into the list while the rows were held, not shown yet.
    int WaitingAlerts() const { return m_waitingAlerts; }

    // The grid's font, rows and columns in percent of their designed size.
    int Zoom() const { return m_zoom; }
    void SetZoom(int percent);
    // The widths the user dragged the columns to, at 100 %; empty while the designed ones hold.
    const std::vector<int> &DraggedColWidths() const { return m_draggedColWidths; }
    void SetDraggedColWidths(const std::vector<int> &widths);

    // What the window shows, titles first, in the window's order (a break window: newest first).
    TTableRows Table() const;
    // The titles and the entry shown at a point of the grid's viewport; empty where there is none.
    TTableRows TableAt(QPoint viewportPoint) const;
    // The same for a cell of the grid.
    TTableRows TableAtCell(int col, int row) const;
    // Copies TableAt as tab-separated text; false (the clipboard untouched) where there is none.
    bool CopyRowAt(QPoint viewportPoint) const;
    // The entry the open (or last) context menu was opened on, as it was then: its items act on
    // it, whatever the rows show when one is chosen.
    const TTableRows &MenuRows() const { return m_menuRows; }
    // Writes Table as CSV; false with the reason in error when the file cannot be written.
    bool ExportToCsv(const QString &fileName, QString &error) const;

    QAction *WatchlistOnlyMenuItem() const { return m_watchlistOnlyMenuItem; }
    QAction *StayOnTopMenuItem() const { return m_stayOnTopMenuItem; }
    QAction *HistoryMenuItem() const { return m_historyMenuItem; }

signals:
    // The window took an alert for its list: the one point where an alert is complete, read and
    // cleaned, for whatever else follows the window's alerts (sound, notifications).
    void alertAccepted(const TAlertEntry &entry);
    // The user asked to edit the watchlist that every window shares.
    void editWatchlistRequested();
    // The user asked for the journaled alerts of this window.
    void historyRequested(int windowNumber);
    void symbolClicked(const QByteArray &symbol);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateQuickStrikeGrid();
    void CreateBollingerGrid();
    void CreateSymbolOnlyGrid();
    void PlaceGrid(TOwnerDrawGrid *grid);
    void ClearWindowMenuItemClick();
    // After an alert changed the list: hands it to the grid unless the watchlist view hides
    // the change; a new alert that waits while the rows are held is counted on the grid.
    void ShowChangedList(bool newAlert);
    void HandListToGrid();
    // Hands the list over whether or not the rows are held.
    void HandOver();
    void ShowBollingerList();
    // The quickstrike or symbol-only list as the grid shows it.
    const TQuickStrikeEntries &ShownEntries() const;
    void CreateViewMenuItems();
    void ApplyView();
    // The caption, and whether the window is filtered or stale.
    void UpdateTitle();
    // The selected entry, or else the one under the pointer.
    void CopyChosenRow();
    static bool CopyTable(const TTableRows &rows);
    // Opens the context menu at a point of the screen for an entry, holding the rows meanwhile.
    void OpenMenu(QPoint globalPoint, TTableRows rows);
    void OpenMenuForSelection();
    void MenuClosed();
    // Forgets what waited once it has been handed over.
    void ClearWaiting();
    void ExportMenuItemClick();
    void RememberDraggedColWidths();
    // Hands over what a held grid kept back.
    void ReleaseHeldRows();

    QTimer m_expireBollingersTimer;
    QMenu *m_clearPopup;
    QAction *m_clearWindowMenuItem;
    QMenu *m_popupMenu = nullptr;
    TQuickStrikeGrid *m_quickStrikeGrid = nullptr;
    TBollingerGrid *m_bollingerGrid = nullptr;
    TSymbolOnlyGrid *m_symbolOnlyGrid = nullptr;
    TAlertWindowState m_state;
    TWakeMeSoon m_bollingerHandOver;

    TWatchlist m_watchlist;
    TWatchlistView m_watchlistView;
    bool m_watchlistOnly = false;
    int m_zoom = 100;
    std::vector<int> m_draggedColWidths;
    TTableRows m_menuRows;
    QAction *m_watchlistOnlyMenuItem = nullptr;
    QAction *m_stayOnTopMenuItem = nullptr;
    QAction *m_historyMenuItem = nullptr;
    QString m_caption;
    QString m_staleSince;
    QString m_titleMark;
    TStaleRowsMark *m_staleMark = nullptr;
    TStaleBanner *m_staleBanner = nullptr;
    // Hand-overs kept back while the grid's rows were held.
    int m_heldHandOvers = 0;
    // Alerts that changed the list meanwhile, as the grid's marker counts them.
    int m_waitingAlerts = 0;
    bool m_holdsRowsUnderPointer = true;
    bool m_listening = false;
};

using TAlertWindows = std::vector<TAlertWindow *>;
