/*
 * Takes the alerts of one window number into m_state and shows the resulting list in one of three
 * grids, chosen by the window's kind. ReceiveAlert updates the state, ShowChangedList applies the
 * watchlist, HandListToGrid keeps the list back while the rows are held, and HandOver passes it
 * on; ReleaseHeldRows later delivers what was kept back. Two counters go with a hold:
 * m_heldHandOvers says how far the break wall must move on, m_waitingAlerts is the number given to
 * the grid. SetupWindow must come before the alerts, since it sets the number and creates the
 * grid.
 */
#include "ui/windows/AlertWindow.h"

#include "pravel/alerts/AlertTable.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "shared/ErrorReports.h"
#include "ui/Accelerators.h"
#include "ui/CsvSaveDialog.h"
#include "ui/FeedHealthView.h"
#include "ui/StaleBanner.h"
#include "ui/grid/AlertCells.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/GridZoom.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/ShownText.h"
#include "ui/grid/SymbolOnlyGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <array>

// The menu item is created from m_clearPopup in the initializer list, so m_clearPopup must stay
// declared before m_clearWindowMenuItem in the class.
TAlertWindow::TAlertWindow(TMonotonicClock clock)
    : QWidget(nullptr, Qt::Window), m_clearPopup(new QMenu(this)),
      m_clearWindowMenuItem(m_clearPopup->addAction(QStringLiteral("Clear Window"))),
      m_state(std::move(clock))
{
    setWindowTitle(QStringLiteral("AlertForm"));
    setFont(AlertGridFont());
    resize(401, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    connect(m_clearWindowMenuItem, &QAction::triggered, this,
            &TAlertWindow::ClearWindowMenuItemClick);
    connect(&m_expireBollingersTimer, &QTimer::timeout, this,
            &TAlertWindow::ExpireBollingersTimerTimer);
    // The timer runs from construction in windows of all kinds; its handler touches the grid only
    // when the state reports a change.
    m_expireBollingersTimer.start(1000);
    // Runs some time after HandOver or ApplyView asked for it, so a hold may have begun in between
    // and is checked again here. A list kept back now is counted, and ReleaseHeldRows shows it.
    m_bollingerHandOver.OnWakeUp = [this] {
        if (m_bollingerGrid->RowsHeld()) {
            ++m_heldHandOvers;
            return;
        }
        ShowBollingerList();
    };
}

void TAlertWindow::ShowBollingerList()
{
    // The filtered list is made anew from the full one at each showing; m_watchlistView serves the
    // other two kinds only.
    const TBollingerEntries &entries = m_state.BollingerEntries().Entries();
    m_bollingerGrid->SetEntries(m_watchlistOnly ? WatchlistEntries(entries, m_watchlist) : entries);
}

TAlertWindow::~TAlertWindow()
{
    // The program keeps its alert windows until its event loop has ended; a listening window
    // going earlier is a programming error.
    if (m_listening && QThread::currentThread()->loopLevel() > 0)
        ReportException(EAssertionFailed("Assertion failure", __FILE__, __LINE__),
                        PRAVEL_CODE_LOCATION());
}

void TAlertWindow::ListenTo(TMainConnection &connection)
{
    m_listening = true;
    connection.RouteAlerts(Tag(), *this, [this](const TAlertEntry &entry) { ReceiveAlert(entry); });
}

void TAlertWindow::SetupWindow(int windowId)
{
    const TAlertWindowInfo *info = AlertWindowInfo(windowId);
    // The number must be in the catalog, because info is read for the kind and the caption below.
    PRAVEL_ASSERT(info);
    const QColor textColor = AlertCells::WindowTextColor(windowId);
    m_state.Setup(windowId, info->Kind);
    m_caption = QString::fromLatin1(info->Caption);
    setWindowTitle(m_caption);
    switch (info->Kind) {
    case wkQuickStrike:
        CreateQuickStrikeGrid();
        m_quickStrikeGrid->SetTextColor(textColor);
        break;
    case wkBollinger:
        CreateBollingerGrid();
        break;
    case wkSymbolOnly:
        CreateSymbolOnlyGrid();
        m_symbolOnlyGrid->SetTextColor(textColor);
        break;
    }
    // Has to follow the creation of the grid: it looks at the grid's kind and installs an event
    // filter on its viewport.
    CreateViewMenuItems();
}

// One of the three pointers is set once SetupWindow has run. Before that the result is null, which
// is why the setters that may be called early check it.
TOwnerDrawGrid *TAlertWindow::Grid() const
{
    if (m_quickStrikeGrid)
        return m_quickStrikeGrid;
    if (m_bollingerGrid)
        return m_bollingerGrid;
    return m_symbolOnlyGrid;
}

void TAlertWindow::CreateQuickStrikeGrid()
{
    m_quickStrikeGrid = new TQuickStrikeGrid(this);
    PlaceGrid(m_quickStrikeGrid);
    m_popupMenu = m_clearPopup;
}

void TAlertWindow::CreateBollingerGrid()
{
    m_bollingerGrid = new TBollingerGrid(this);
    PlaceGrid(m_bollingerGrid);
}

void TAlertWindow::CreateSymbolOnlyGrid()
{
    m_symbolOnlyGrid = new TSymbolOnlyGrid(this);
    PlaceGrid(m_symbolOnlyGrid);
    m_popupMenu = m_clearPopup;
}

void TAlertWindow::PlaceGrid(TOwnerDrawGrid *grid)
{
    layout()->addWidget(grid);
    grid->show();
    connect(grid, &TOwnerDrawGrid::symbolClicked, this, &TAlertWindow::symbolClicked);
    connect(grid, &TOwnerDrawGrid::rowsReleased, this, &TAlertWindow::ReleaseHeldRows);
    connect(grid, &TOwnerDrawGrid::menuKeyPressed, this, &TAlertWindow::OpenMenuForSelection);
    // Brings in a setting made before the grid existed; SetHoldsRowsUnderPointer could then only
    // store it.
    grid->SetHoldsUnderPointer(m_holdsRowsUnderPointer);
    // The keys that pick a row work as soon as the window is active.
    setFocusProxy(grid);
    grid->setFocus();
}

void TAlertWindow::SetHoldsRowsUnderPointer(bool on)
{
    m_holdsRowsUnderPointer = on;
    if (TOwnerDrawGrid *grid = Grid())
        grid->SetHoldsUnderPointer(on);
}

// The mark and the banner are made when the feed first goes stale, and are hidden and shown again
// after that. m_staleSince goes with them: empty means current, and UpdateTitle adds the stale
// note only when it holds a time.
void TAlertWindow::SetFeedHealth(const TFeedHealthStatus &status)
{
    TOwnerDrawGrid *grid = Grid();
    if (!grid)
        return;
    if (!status.IsStale()) {
        if (m_staleMark) {
            m_staleMark->hide();
            m_staleBanner->hide();
        }
        m_staleSince.clear();
        UpdateTitle();
        return;
    }
    const QString since = FeedHealthClock(status.StaleSinceWall);
    if (!m_staleMark) {
        m_staleMark = new TStaleRowsMark(grid);
        // Under the grid, on a line of its own: the grid gives up the room, so no cell is hidden.
        m_staleBanner = new TStaleBanner(this);
        layout()->addWidget(m_staleBanner);
    }
    m_staleBanner->SetText(
        QStringLiteral("Stale since %1: %2").arg(since, ShownText(FeedHealthText(status))));
    m_staleBanner->show();
    m_staleMark->show();
    // The mark is a child of the grid, and raising it puts it above the grid's other children,
    // such as the viewport.
    m_staleMark->raise();
    m_staleSince = since;
    UpdateTitle();
}

// Builds the whole title from the stored parts each time, so the callers may change them in any
// order. With caption Lows, the filter on, a stale time of 10:15 and the mark Replay it reads
// "Lows (Watchlist Only) (stale since 10:15) — Replay".
void TAlertWindow::UpdateTitle()
{
    QString title = m_caption;
    // A filtered window must not pass for the whole feed.
    if (m_watchlistOnly)
        title += QStringLiteral(" (Watchlist Only)");
    if (!m_staleSince.isEmpty())
        title += QStringLiteral(" (stale since %1)").arg(m_staleSince);
    if (!m_titleMark.isEmpty())
        title += QStringLiteral(" — ") + m_titleMark;
    setWindowTitle(title);
}

void TAlertWindow::SetTitleMark(const QString &mark)
{
    if (mark == m_titleMark)
        return;
    m_titleMark = mark;
    UpdateTitle();
}

bool TAlertWindow::RowsMarkedStale() const
{
    // isHidden reports an explicit hide of the mark itself, so a stale window that is closed at
    // the moment still answers true; isVisible would not.
    return m_staleMark && !m_staleMark->isHidden();
}

void TAlertWindow::ReleaseHeldRows()
{
    // Takes the count and sets it to zero in one step, before anything is handed over. Three
    // alerts kept back on a break wall give a count of 3, so the ring moves on three cells, as it
    // would have done without the hold. A Bollinger list is shown directly here, not through the
    // delayed wake-up.
    const int count = std::exchange(m_heldHandOvers, 0);
    ClearWaiting();
    if (count == 0)
        return;
    // The symbol-only ring moves one cell per hand-over; the lists need only the last one.
    if (m_symbolOnlyGrid)
        m_symbolOnlyGrid->SetEntries(ShownEntries(), count);
    else if (m_bollingerGrid)
        ShowBollingerList();
    else
        HandOver();
}

void TAlertWindow::ClearWaiting()
{
    m_waitingAlerts = 0;
    if (TOwnerDrawGrid *grid = Grid())
        grid->SetWaiting(0);
}

// The state decides whether the list changed, and the grid is told before the signal goes out. The
// signal does not depend on that answer: an alert that left the list as it was is signalled too,
// unless its symbol was overlong.
void TAlertWindow::ReceiveAlert(const TAlertEntry &entry)
{
    if (entry.WindowId != Tag())
        return;
    if (m_state.ReceiveAlert(entry))
        // A Bollinger alert that is neither an add nor a delete changes nothing shown.
        ShowChangedList(!m_bollingerGrid || entry.Action != TAlertAction::Other);
    if (!entry.SymbolOverlong)
        emit alertAccepted(entry);
}

void TAlertWindow::ShowChangedList(bool newAlert)
{
    // The view is brought up to date with each change even while the rows are held, so the release
    // finds it ready. Bollinger windows skip this, since ShowBollingerList does their filtering.
    if (m_watchlistOnly && !m_bollingerGrid) {
        const TWatchlistView::TChange change = m_watchlistView.Added(
            m_quickStrikeGrid ? m_state.QuickStrikeEntries() : m_state.SymbolOnlyEntries(),
            m_watchlist);
        if (change == TWatchlistView::Unchanged)
            return;
        // The break wall moves on by one cell per hand-over, so it only takes a new entry; but
        // a wall that is not full is packed again when old ones leave.
        if (m_symbolOnlyGrid && change != TWatchlistView::NewestJoined) {
            // With 20 cells and 20 entries in the view the wall stays as it is; with 19 it is
            // filled again from the first cell.
            if (!m_symbolOnlyGrid->RowsHeld() &&
                m_watchlistView.Entries().size() < m_symbolOnlyGrid->Capacity())
                m_symbolOnlyGrid->ReplaceEntries(ShownEntries());
            return;
        }
    }
    // Counts alerts for the grid's marker, apart from the hand-overs counted in HandListToGrid. A
    // Bollinger add followed by an alert that is neither add nor delete can make two hand-overs
    // but one waiting alert.
    if (TOwnerDrawGrid *grid = Grid(); newAlert && grid && grid->RowsHeld())
        grid->SetWaiting(++m_waitingAlerts);
    HandListToGrid();
}

void TAlertWindow::ClearWindow()
{
    // While the filter is on, ShownEntries reads this view and not the state, so leaving it filled
    // would put the old entries back on the grid.
    m_watchlistView.Clear();
    // The user asked for an empty window: it empties at once, held or not.
    if (m_state.ClearWindow()) {
        // HandOver below goes past the hold, so the kept-back count must go first; otherwise the
        // next release would move the break wall on for alerts that were cleared.
        m_heldHandOvers = 0;
        ClearWaiting();
        HandOver();
    }
}

void TAlertWindow::ClearWindowMenuItemClick()
{
    ClearWindow();
}

void TAlertWindow::ExpireBollingersTimerTimer()
{
    // A tick on which the state reports no change leaves the grid alone.
    if (m_state.ExpireBollingers())
        HandListToGrid();
}

void TAlertWindow::HandListToGrid()
{
    // The rows stay still under a pressed button; what came meanwhile shows at the release.
    if (const TOwnerDrawGrid *grid = Grid(); grid && grid->RowsHeld()) {
        ++m_heldHandOvers;
        return;
    }
    HandOver();
}

void TAlertWindow::HandOver()
{
    if (m_quickStrikeGrid)
        m_quickStrikeGrid->SetEntries(ShownEntries());
    else if (m_bollingerGrid)
        // While the grid shares the sorted list, each change copies the part it touches, so a
        // burst of alerts in one turn hands the list over once, at the end of the turn and
        // before the grid paints. (The newest-first lists share without copies, and the
        // symbol-only ring moves one cell per hand-over, so those go at once.)
        m_bollingerHandOver.RequestWakeUp();
    else if (m_symbolOnlyGrid)
        m_symbolOnlyGrid->SetEntries(ShownEntries());
}

// Returns a reference into the view or the state, so the grid gets the current list with no
// filtering done here. Anything that is not quickstrike is taken for symbol-only; a Bollinger
// window must go through ShowBollingerList instead.
const TQuickStrikeEntries &TAlertWindow::ShownEntries() const
{
    if (m_watchlistOnly)
        return m_watchlistView.Entries();
    return m_quickStrikeGrid ? m_state.QuickStrikeEntries() : m_state.SymbolOnlyEntries();
}

void TAlertWindow::AddContextMenuActions(const QList<QAction *> &actions)
{
    if (!m_popupMenu) {
        m_popupMenu = new QMenu(this);
        connect(m_popupMenu, &QMenu::aboutToHide, this, &TAlertWindow::MenuClosed);
    } else if (!m_popupMenu->isEmpty())
        m_popupMenu->addSeparator();
    // The menu does not take ownership of these actions; whoever made them keeps them alive for as
    // long as they should appear.
    m_popupMenu->addActions(actions);
    Accelerators::MarkMenu(*m_popupMenu);
}

void TAlertWindow::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    // A menu opened by key belongs to the selected entry, wherever the pointer happens to be.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        OpenMenuForSelection();
        return;
    }
    // What the menu's items act on is the entry under the click, taken now: the list may move
    // on before an item is chosen.
    OpenMenu(event->globalPos(), TableAt(Grid()->viewport()->mapFromGlobal(event->globalPos())));
}

// popup returns at once, while the menu is still open, so the hold on the rows is ended by
// MenuClosed, which runs on the menu's aboutToHide signal. The entry is stored first, ready for
// whichever item is chosen.
void TAlertWindow::OpenMenu(QPoint globalPoint, TTableRows rows)
{
    m_menuRows = std::move(rows);
    Grid()->SetMenuOpen(true);
    m_popupMenu->popup(globalPoint);
}

void TAlertWindow::OpenMenuForSelection()
{
    const TOwnerDrawGrid *grid = Grid();
    if (!m_popupMenu || !grid)
        return;
    // Below the selected entry, or at the top of the rows when none is.
    const QPoint cell = grid->SelectedCell();
    // Without a selection the menu opens under the title rows: with one fixed row 18 pixels high
    // the rectangle's bottom is 17.
    const QRect rect = grid->HasSelection()
                           ? grid->CellRect(cell.x(), cell.y())
                           : QRect(0, 0, 1, TOwnerDrawGrid::FixedRows * grid->DefaultRowHeight());
    // The selected cell may be scrolled partly or wholly out of sight, so the point is kept within
    // the viewport's height and not left of it: in a viewport 300 high, a cell with its left at
    // -20 and its bottom at 340 gives 0, 300.
    const QPoint at(std::max(rect.left(), 0),
                    std::clamp(rect.bottom(), 0, grid->viewport()->height()));
    // With no selection the rows are empty, and Copy Row then does nothing.
    OpenMenu(grid->viewport()->mapToGlobal(at),
             grid->HasSelection() ? TableAtCell(cell.x(), cell.y()) : TTableRows());
}

// m_menuRows is left filled, because a chosen item can be triggered after the menu has begun to
// hide.
void TAlertWindow::MenuClosed()
{
    if (TOwnerDrawGrid *grid = Grid())
        grid->SetMenuOpen(false);
}

void TAlertWindow::CreateViewMenuItems()
{
    // removeAction takes the item out of the menu without deleting it, so ClearWindowMenuItem
    // still returns a valid action in a Bollinger window.
    if (m_bollingerGrid)
        m_clearPopup->removeAction(m_clearWindowMenuItem);
    m_popupMenu = m_clearPopup;
    QMenu *menu = m_popupMenu;
    connect(menu, &QMenu::aboutToHide, this, &TAlertWindow::MenuClosed);
    if (!menu->isEmpty())
        menu->addSeparator();
    // The shortcuts work anywhere in the window, so the menu only names them.
    connect(menu->addAction(QStringLiteral("Copy Row\tCtrl+C")), &QAction::triggered, this,
            [this] { CopyTable(m_menuRows); });
    connect(menu->addAction(QStringLiteral("Export to CSV…")), &QAction::triggered, this,
            &TAlertWindow::ExportMenuItemClick);
    m_historyMenuItem = menu->addAction(QStringLiteral("History…"));
    connect(m_historyMenuItem, &QAction::triggered, this, [this] { emit historyRequested(Tag()); });
    menu->addSeparator();
    m_watchlistOnlyMenuItem = menu->addAction(QStringLiteral("Watchlist Only"));
    m_watchlistOnlyMenuItem->setCheckable(true);
    connect(m_watchlistOnlyMenuItem, &QAction::toggled, this, &TAlertWindow::SetWatchlistOnly);
    connect(menu->addAction(QStringLiteral("Edit Watchlist…")), &QAction::triggered, this,
            &TAlertWindow::editWatchlistRequested);
    menu->addSeparator();
    m_stayOnTopMenuItem = menu->addAction(QStringLiteral("Always on Top"));
    m_stayOnTopMenuItem->setCheckable(true);
    connect(m_stayOnTopMenuItem, &QAction::toggled, this, &TAlertWindow::SetStaysOnTop);
    // A step count of 0 stands for actual size. The inner lambda copies steps, since it runs long
    // after this call has returned.
    const auto zoomItem = [&](const QString &caption, int steps) {
        connect(menu->addAction(caption), &QAction::triggered, this, [this, steps] {
            SetZoom(steps ? GridZoom::Stepped(m_zoom, steps) : GridZoom::Actual);
        });
    };
    zoomItem(QStringLiteral("Zoom In\tCtrl+="), 1);
    zoomItem(QStringLiteral("Zoom Out\tCtrl+-"), -1);
    zoomItem(QStringLiteral("Actual Size\tCtrl+0"), 0);

    const auto shortcut = [this](QKeySequence keys, auto &&slot) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, slot);
    };
    // Ctrl+C copies the selected entry or the one under the pointer now, while the menu's Copy Row
    // copies the entry the menu was opened on.
    shortcut(QKeySequence::Copy, [this] { CopyChosenRow(); });
    // The standard zoom-in key is usually Ctrl and plus, which needs Shift on many keyboards; Ctrl
    // and equals works there without it.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(QKeySequence::ZoomIn)})
        shortcut(keys, [this] { SetZoom(GridZoom::Stepped(m_zoom, 1)); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus),
             [this] { SetZoom(GridZoom::Stepped(m_zoom, -1)); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { SetZoom(GridZoom::Actual); });

    Accelerators::MarkMenu(*menu);

    TOwnerDrawGrid *grid = Grid();
    // Wheel events reach the viewport first, so the filter has to sit there to take Ctrl+wheel
    // before the grid can scroll.
    grid->viewport()->installEventFilter(this);
    connect(grid, &TOwnerDrawGrid::colWidthsDragged, this, &TAlertWindow::RememberDraggedColWidths);
}

bool TAlertWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched == Grid()->viewport()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Each wheel event makes one step whatever its size: 120 and 240 both zoom in once,
            // -120 zooms out once. A purely sideways turn has a vertical delta of 0 and changes
            // nothing, but is still consumed while Ctrl is down.
            const int delta = wheel->angleDelta().y();
            if (delta != 0)
                SetZoom(GridZoom::Stepped(m_zoom, delta > 0 ? 1 : -1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TAlertWindow::SetWatchlist(const TWatchlist &watchlist)
{
    // Stored before the rest, because both the query given to the grid and ApplyView read the
    // member. The query looks symbols up in m_watchlist at the time of the call and keeps no copy.
    m_watchlist = watchlist;
    TOwnerDrawGrid *grid = Grid();
    if (!grid)
        return;
    // Without a list the grid paints as it always did, with no look-up per cell.
    grid->SetMarked(m_watchlist.empty() ? TOwnerDrawGrid::TMarkedQuery()
                                        : [this](const std::string &symbol) {
                                              return m_watchlist.Contains(symbol);
                                          });
    if (m_watchlistOnly)
        ApplyView();
}

void TAlertWindow::SetWatchlistOnly(bool on)
{
    // When this changes the check mark, toggled calls this method again. That inner call finds the
    // item already set and does the work; the outer one then sees no difference and returns. A
    // click on the item arrives by the same signal.
    if (m_watchlistOnlyMenuItem)
        m_watchlistOnlyMenuItem->setChecked(on);
    if (on == m_watchlistOnly)
        return;
    m_watchlistOnly = on;
    UpdateTitle();
    ApplyView();
}

// Shows the window's list anew, after the filter or the watchlist changed.
void TAlertWindow::ApplyView()
{
    if (!Grid())
        return;
    // The wake-up ends in ShowBollingerList, which applies the filter as it stands then and
    // respects a hold.
    if (m_bollingerGrid) {
        m_bollingerHandOver.RequestWakeUp();
        return;
    }
    // The whole view is shown anew, whatever waited included.
    m_heldHandOvers = 0;
    ClearWaiting();
    // Added only follows single changes, so after a new filter or watchlist the view is built
    // again from the full list.
    if (m_watchlistOnly)
        m_watchlistView.Rebuild(m_quickStrikeGrid ? m_state.QuickStrikeEntries()
                                                  : m_state.SymbolOnlyEntries(),
                                m_watchlist);
    else
        m_watchlistView.Clear();
    // The grids are called directly, held or not. The break wall gets ReplaceEntries because
    // SetEntries would treat the list as one new alert and move the ring on by a cell.
    if (m_quickStrikeGrid)
        m_quickStrikeGrid->SetEntries(ShownEntries());
    else
        m_symbolOnlyGrid->ReplaceEntries(ShownEntries());
}

bool TAlertWindow::StaysOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TAlertWindow::SetStaysOnTop(bool on)
{
    // As in SetWatchlistOnly, a changed check mark calls this method again, and the comparison
    // below stops the outer call from doing the work twice.
    if (m_stayOnTopMenuItem)
        m_stayOnTopMenuItem->setChecked(on);
    if (on == StaysOnTop())
        return;
    // A new window flag makes the window system recreate the window, hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        show();
}

void TAlertWindow::SetZoom(int percent)
{
    // The bounded value is kept even without a grid.
    m_zoom = GridZoom::Bounded(percent);
    TOwnerDrawGrid *grid = Grid();
    if (!grid)
        return;
    grid->setFont(GridZoom::Font(m_zoom));
    // Set after the font, so that the dragged widths have the last word. They are scaled from
    // their 100 % values each time, not from the present widths, so rounding does not build up
    // over many steps. A kept list may have more or fewer widths than the grid has columns; the
    // surplus on either side is left alone.
    if (!m_draggedColWidths.empty())
        for (int col = 0; col < grid->ColCount() && col < int(m_draggedColWidths.size()); ++col)
            grid->SetColWidth(col, GridZoom::Scaled(m_draggedColWidths[col], m_zoom));
}

void TAlertWindow::SetDraggedColWidths(const std::vector<int> &widths)
{
    m_draggedColWidths = widths;
    // Setting the same zoom again is what puts the new widths on the grid.
    SetZoom(m_zoom);
}

// Dragging one column stores the widths of all of them, so from then on none follows the designed
// width. A column dragged to 120 at 150 % is kept as 80.
void TAlertWindow::RememberDraggedColWidths()
{
    const TOwnerDrawGrid *grid = Grid();
    m_draggedColWidths.clear();
    for (int col = 0; col < grid->ColCount(); ++col)
        m_draggedColWidths.push_back(GridZoom::Unscaled(grid->ColWidth(col), m_zoom));
}

TTableRows TAlertWindow::Table() const
{
    // Quickstrike and symbol-only entries are read back from the grid, so a window with held rows
    // gives the rows it shows and not those still waiting.
    if (m_quickStrikeGrid)
        return QuickStrikeTable(m_quickStrikeGrid->Entries());
    if (m_symbolOnlyGrid)
        return SymbolOnlyTable(m_symbolOnlyGrid->Entries());
    const TBollingerEntries &entries = m_state.BollingerEntries().Entries();
    return BollingerTable(m_watchlistOnly ? WatchlistEntries(entries, m_watchlist) : entries);
}

TTableRows TAlertWindow::TableAt(QPoint viewportPoint) const
{
    int col = 0;
    int row = 0;
    if (!Grid()->MouseToCell(viewportPoint, col, row))
        return {};
    return TableAtCell(col, row);
}

TTableRows TAlertWindow::TableAtCell(int col, int row) const
{
    // With one fixed row, grid row 3 is entry 2, and the title row gives -1, which the checks
    // below turn away. In the two list kinds the column plays no part; on the break wall
    // CellToEntry needs both, since the entries run down the columns and wrap.
    const int index = row - TOwnerDrawGrid::FixedRows;
    if (m_quickStrikeGrid && index >= 0 && index < m_quickStrikeGrid->Entries().size())
        return {QuickStrikeTitles(), QuickStrikeRow(m_quickStrikeGrid->Entries()[index])};
    if (m_bollingerGrid && index >= 0 && index < m_bollingerGrid->Entries().size())
        return {BollingerTitles(), BollingerRow(m_bollingerGrid->Entries()[index])};
    if (m_symbolOnlyGrid) {
        int entry = 0;
        bool shows = false;
        m_symbolOnlyGrid->CellToEntry(col, row, entry, shows);
        if (shows)
            return {SymbolOnlyTitles(), SymbolOnlyRow(m_symbolOnlyGrid->Entries()[entry])};
    }
    return {};
}

bool TAlertWindow::CopyRowAt(QPoint viewportPoint) const
{
    return CopyTable(TableAt(viewportPoint));
}

bool TAlertWindow::CopyTable(const TTableRows &rows)
{
    if (rows.empty())
        return false;
    QApplication::clipboard()->setText(QString::fromStdString(TabSeparatedText(rows)));
    return true;
}

void TAlertWindow::CopyChosenRow()
{
    const TOwnerDrawGrid *grid = Grid();
    // A shortcut carries no position, so without a selection the pointer is asked where it is now.
    if (grid->HasSelection())
        CopyTable(TableAtCell(grid->SelectedCell().x(), grid->SelectedCell().y()));
    else
        CopyRowAt(grid->viewport()->mapFromGlobal(QCursor::pos()));
}

bool TAlertWindow::ExportToCsv(const QString &fileName, QString &error) const
{
    const std::string text = CsvText(Table());
    // QSaveFile writes to a temporary file and puts it in place at commit. If opening, writing or
    // committing fails, or fewer bytes are written than asked for, a file already under that name
    // keeps its old contents.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void TAlertWindow::ExportMenuItemClick()
{
    const QString fileName = TCsvSaveDialog::Ask(this, m_caption + QStringLiteral(".csv"));
    // An empty name means that no file was chosen, and nothing is written or reported.
    if (fileName.isEmpty())
        return;
    QString error;
    if (!ExportToCsv(fileName, error))
        ShowPlainMessage(this, QMessageBox::Warning, QStringLiteral("Export to CSV"),
                         QStringLiteral("Cannot write %1: %2").arg(fileName, error));
}
