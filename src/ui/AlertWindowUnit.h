#pragma once

#include "AlertWindowState.h"
#include "FeedHealth.h"
#include "MainConnectionUnit.h"
#include "WakeMeSoon.h"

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
class TStaleRowsMark;
class TSymbolOnlyGrid;

// One of the eight alert windows. It takes every alert text, keeps those addressed to its
// window number, and shows its list in the grid of its kind. Closing the window only hides it.
// A click on a symbol is only signalled; whoever made the window decides where it goes.
class TAlertForm : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertForm)

public:
    explicit TAlertForm(TMonotonicClock clock = MonotonicNow);
    ~TAlertForm() override;

    // Gives the window its number (1 to 8), caption, kind, grid and colours. Called once.
    void SetupWindow(int WindowId);

    void ReceiveAlert(int WindowId, const std::string &Data);
    // The same, reading the window number from the text.
    void ReceiveAlert(const std::string &Data) { ReceiveAlert(AlertWindowId(Data), Data); }

    // The callback to register with the main connection. Listeners are never removed, so the
    // callback outlives the window and then simply stops listening.
    TAlertCallback Listener();

    // Puts items after the window's own in its context menu; a window without a menu of its own
    // (Bollinger) gets one with just these.
    void AddContextMenuActions(const QList<QAction *> &actions);
    // Marks the rows stale, and says since when in the title, while the feed is not current;
    // both go when it is again.
    void SetFeedHealth(const TFeedHealthStatus &Status);
    bool RowsMarkedStale() const;

    // Empties a quickstrike or symbol-only window; a Bollinger window stays as it is.
    void ClearWindow();

    // Drops the Bollinger entries whose two minutes are up; the timer calls it every second.
    void ExpireBollingersTimerTimer();

    int Tag() const { return m_state.WindowNumber(); }
    TAlertWindowKind WindowKind() const { return m_state.WindowKind(); }
    const TAlertWindowState &State() const { return m_state; }

    TQuickStrikeGrid *QuickStrikeGrid() const { return FQuickStrikeGrid; }
    TBollingerGrid *BollingerGrid() const { return FBollingerGrid; }
    TSymbolOnlyGrid *SymbolOnlyGrid() const { return FSymbolOnlyGrid; }
    // The "Clear Window" menu; none in a Bollinger window.
    QMenu *PopupMenu() const { return m_popupMenu; }
    QAction *ClearWindowMenuItem() const { return m_clearWindowMenuItem; }
    const QTimer &ExpireBollingersTimer() const { return m_expireBollingersTimer; }

signals:
    void symbolClicked(const QByteArray &symbol);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CreateQuickStrikeGrid();
    void CreateBollingerGrid();
    void CreateSymbolOnlyGrid();
    void PlaceGrid(TOwnerDrawGrid *grid);
    void ClearWindowMenuItemClick();
    void HandListToGrid();
    // Hands over what a held grid kept back.
    void ReleaseHeldRows();
    TOwnerDrawGrid *Grid() const;

    QTimer m_expireBollingersTimer;
    QMenu *m_clearPopup;
    QAction *m_clearWindowMenuItem;
    QMenu *m_popupMenu = nullptr;
    TQuickStrikeGrid *FQuickStrikeGrid = nullptr;
    TBollingerGrid *FBollingerGrid = nullptr;
    TSymbolOnlyGrid *FSymbolOnlyGrid = nullptr;
    TAlertWindowState m_state;
    TWakeMeSoon m_bollingerHandOver;
    QString m_caption;
    TStaleRowsMark *m_staleMark = nullptr;
    // Hand-overs kept back while the grid's rows were held.
    int m_heldHandOvers = 0;
    bool m_listening = false;
};

using TAlertForms = std::vector<TAlertForm *>;
