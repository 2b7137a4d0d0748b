#include "GridTestSupport.h"
#include "pravel/alerts/AlertTable.h"
#include "ui/Accelerators.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/PaintingBaseline.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace {

// A pace of paints far quicker than a screen's, so that a long run of paints takes little time;
// the rounds of feeding stay just longer than it, as those of a feed at the screen's pace would.
constexpr int QuickRepaintMs = 2;
constexpr int QuickFullRepaintMs = 12;

std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

// The alert of window n that puts symbol at the top of the window's list.
std::string TopAlert(int window, const std::string &symbol, int rank)
{
    if (window == 1)
        return Alert("w_id=1&symbol=" + symbol + "&last=1");
    // The Bollinger list sorts by distance, the largest first.
    return Alert("w_id=3&symbol=" + symbol + "&action=add&dist_from_bb=" + std::to_string(rank));
}

std::string SymbolOnRow(const TAlertWindow &form, int row)
{
    if (form.QuickStrikeGrid())
        return form.QuickStrikeGrid()->Entries()[row - 1].Symbol;
    return form.BollingerGrid()->Entries()[row - 1].Symbol;
}

int EntryCount(const TAlertWindow &form)
{
    return form.QuickStrikeGrid() ? form.QuickStrikeGrid()->Entries().size()
                                  : form.BollingerGrid()->Entries().size();
}

bool HasOutline(TOwnerDrawGrid &grid, int col, int row)
{
    return Colours(CellImage(grid, col, row)).contains(TOwnerDrawGrid::LinkOutlineColor);
}

// An alert window on screen whose clicks go to a linking window, as the main window wires it.
struct TLinkedWindow
{
    explicit TLinkedWindow(int window)
    {
        Form.SetupWindow(window);
        QObject::connect(
            &Form, &TAlertWindow::symbolClicked, &Link.Window,
            [this](const QByteArray &symbol) { Link.Window.LinkSymbol(symbol.toStdString()); });
        Form.resize(420, 300);
        Form.show();
    }
    TClipboardLink Link;
    TAlertWindow Form;
};

// An alert for window 1 (quickstrike), 3 (Bollinger) or 7 (break wall) that puts symbol first
// in the window's list, rank above every earlier one.
std::string NewAlert(int window, const std::string &symbol, int rank)
{
    if (window == 7)
        return Alert("w_id=7&symbol=" + symbol);
    return TopAlert(window, symbol, rank);
}

// The symbols the grid shows, newest (or, in a Bollinger list, first) first.
QStringList GridSymbols(const TAlertWindow &form)
{
    QStringList symbols;
    const auto add = [&](const auto &entries) {
        for (const auto &entry : entries)
            symbols += QString::fromStdString(entry.Symbol);
    };
    if (form.QuickStrikeGrid())
        add(form.QuickStrikeGrid()->Entries());
    else if (form.BollingerGrid())
        add(form.BollingerGrid()->Entries());
    else
        add(form.SymbolOnlyGrid()->Entries());
    return symbols;
}

// The symbol a point of the grid shows.
QString SymbolAtPoint(const TAlertWindow &form, QPoint viewportPoint)
{
    const TTableRows rows = form.TableAt(viewportPoint);
    return rows.size() == 2 ? QString::fromStdString(rows[1][0].Written()) : QString();
}

// A table as it goes to the clipboard, to compare by.
QString TableText(const TTableRows &rows)
{
    return QString::fromStdString(TabSeparatedText(rows));
}

// Gives the event loop the turns in which a window hands alerts to its grid and the grid paints.
void LetItPaint(TOwnerDrawGrid &grid)
{
    QCoreApplication::processEvents();
    QTRY_VERIFY(grid.RepaintIdle());
    QCoreApplication::processEvents();
}

QAction *MenuItem(QMenu &menu, const QString &caption)
{
    for (QAction *action : menu.actions())
        if (Accelerators::Unmarked(action->text()).startsWith(caption))
            return action;
    return nullptr;
}

// The keys of a test table, by name.
QList<int> Keys(const QString &names)
{
    static const QHash<QString, int> keys = {
        {QStringLiteral("Up"), Qt::Key_Up},         {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("PageUp"), Qt::Key_PageUp}, {QStringLiteral("PageDown"), Qt::Key_PageDown},
        {QStringLiteral("Home"), Qt::Key_Home},     {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("Left"), Qt::Key_Left},     {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Escape"), Qt::Key_Escape},
    };
    QList<int> list;
    for (const QString &name : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list += keys.value(name);
    return list;
}

// The cell of a list's entry (its row) or of a wall's place (down the columns).
QPoint EntryCell(TAlertWindow &form, int place)
{
    if (!form.SymbolOnlyGrid())
        return {0, TOwnerDrawGrid::FixedRows + place};
    const int rows = form.Grid()->RowCount() - TOwnerDrawGrid::FixedRows;
    return {place / rows, TOwnerDrawGrid::FixedRows + place % rows};
}

bool HasSelectionOutline(TOwnerDrawGrid &grid, QPoint cell)
{
    return Colours(CellImage(grid, cell.x(), cell.y())).contains(TOwnerDrawGrid::SelectionColor);
}

enum class TRelease
{
    WherePressed,
    OnAnotherRow,
    OffTheGrid,
};

// What the window shows of the grid's viewport: the window's painted pixels, which a grid that
// paints only what changed has built up over many paints. (A grab() would paint it anew.)
QImage Shown(QWidget &host, QWidget &part)
{
    const QRect area(part.mapTo(&host, QPoint(0, 0)), part.size());
    return host.screen()
        ->grabWindow(host.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Shown(QWidget &host, TOwnerDrawGrid &grid)
{
    return Shown(host, *grid.viewport());
}

// The data rows of what the window shows, below the header where the marker sits.
QImage ShownRows(QWidget &host, TOwnerDrawGrid &grid)
{
    const QImage shown = Shown(host, grid);
    const int header = TOwnerDrawGrid::FixedRows * grid.DefaultRowHeight();
    return shown.copy(0, header, shown.width(), shown.height() - header);
}

// Counts the paints of a widget.
class TPaints : public QObject
{
public:
    explicit TPaints(QWidget *widget) { widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        Count += event->type() == QEvent::Paint;
        return false;
    }
};

// Adds up the area of every paint of the viewport.
class TPaintedArea : public QObject
{
public:
    explicit TPaintedArea(QWidget *viewport) : m_viewport(viewport)
    {
        viewport->installEventFilter(this);
    }
    qint64 Area = 0;
    // Paints that covered less than the whole viewport.
    int PartialPaints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const QRegion &region = static_cast<QPaintEvent *>(event)->region();
        for (const QRect &part : region)
            Area += qint64(part.width()) * part.height();
        if (region != QRegion(m_viewport->rect()))
            ++PartialPaints;
        return false;
    }

private:
    QWidget *m_viewport;
};

enum TKind
{
    QuickStrike,
    SymbolOnly,
    Bollinger
};

// A grid in a shown window, fed changes the way its alert window feeds it.
class TFedGrid
{
public:
    TFedGrid(TKind kind, unsigned seed) : m_kind(kind), m_random(seed)
    {
        m_host.resize(420, 300);
        switch (kind) {
        case QuickStrike:
            m_grid = new TQuickStrikeGrid(&m_host);
            static_cast<TQuickStrikeGrid *>(m_grid)->SetTextColor(QColor(255, 75, 75));
            break;
        case SymbolOnly:
            m_grid = new TSymbolOnlyGrid(&m_host);
            static_cast<TSymbolOnlyGrid *>(m_grid)->SetTextColor(QColor(0, 255, 255));
            break;
        case Bollinger:
            m_grid = new TBollingerGrid(&m_host);
            break;
        }
        m_grid->resize(m_host.size());
        m_host.show();
    }

    TOwnerDrawGrid &Grid() { return *m_grid; }
    QWidget &Host() { return m_host; }

    // One alert, handed over as the window does.
    void Alert()
    {
        const int n = int(m_random() % 60);
        const std::string symbol = "S" + std::to_string(n) + (n % 7 == 0 ? "LONGNAME" : "");
        const double last = m_random() % 9 == 0 ? NaN : double(m_random() % 20000) / 100;
        const double prevClose = double(m_random() % 20000) / 100;
        switch (m_kind) {
        case QuickStrike:
        case SymbolOnly:
            m_newestFirst.PushFront(
                {symbol, last, prevClose, double(int(m_random() % 200) - 100) / 100, "10:00:00"});
            if (m_newestFirst.size() > 120)
                m_newestFirst.PopBack();
            if (m_kind == QuickStrike)
                static_cast<TQuickStrikeGrid *>(m_grid)->SetEntries(m_newestFirst);
            else
                static_cast<TSymbolOnlyGrid *>(m_grid)->SetEntries(m_newestFirst);
            break;
        case Bollinger: {
            // One symbol per row, ordered by the distance from the band.
            const double distance = double(int(m_random() % 400) - 200) / 100;
            auto same = std::find_if(m_sorted.begin(), m_sorted.end(),
                                     [&](const TBollingerEntry &e) { return e.Symbol == symbol; });
            if (same != m_sorted.end())
                m_sorted.erase(same);
            const TBollingerEntry entry{symbol, last, prevClose, distance, {}};
            m_sorted.insert(
                std::upper_bound(m_sorted.begin(), m_sorted.end(), entry,
                                 [](const TBollingerEntry &a, const TBollingerEntry &b) {
                                     return a.DistFromBB > b.DistFromBB;
                                 }),
                entry);
            static_cast<TBollingerGrid *>(m_grid)->SetEntries(TBollingerEntries(m_sorted));
            break;
        }
        }
    }

    // A grid of the same kind, size and colours that paints the same entries in one go.
    std::unique_ptr<TGridHost> FreshHost(TOwnerDrawGrid *&grid) const
    {
        auto host = std::make_unique<TGridHost>(m_host.size());
        if (m_kind == QuickStrike) {
            auto *quick = new TQuickStrikeGrid(host.get());
            quick->SetTextColor(QColor(255, 75, 75));
            quick->SetEntries(TQuickStrikeEntries(m_newestFirst.ToVector()));
            grid = quick;
        } else {
            auto *bollinger = new TBollingerGrid(host.get());
            bollinger->SetEntries(TBollingerEntries(m_sorted));
            grid = bollinger;
        }
        grid->resize(m_host.size());
        // The scroll range follows the row count a turn later.
        QCoreApplication::processEvents();
        grid->verticalScrollBar()->setValue(m_grid->verticalScrollBar()->value());
        return host;
    }

private:
    TKind m_kind;
    std::mt19937 m_random;
    TGridHost m_host;
    TOwnerDrawGrid *m_grid = nullptr;
    TQuickStrikeEntries m_newestFirst;
    std::vector<TBollingerEntry> m_sorted;
};

} // namespace

Q_DECLARE_METATYPE(TRelease)

class tst_OwnerDrawGrid : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void init() { PointerAway(); }

    // While the pointer rests over the rows, alerts go into the window's list but not onto the
    // screen: the rows, their pixels and the symbol a click links stay what the user sees, and a
    // marker counts what waits. When the pointer leaves, all of it shows.
    void rowsHoldStillUnderThePointer_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("quickstrike") << 1;
        QTest::newRow("Bollinger") << 3;
        QTest::newRow("break wall") << 7;
    }
    void rowsHoldStillUnderThePointer()
    {
        QFETCH(int, window);
        TLinkedWindow linked(window);
        TAlertWindow &form = linked.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (const std::string symbol : {"AAA", "BBB", "CCC"})
            form.ReceiveAlert(NewAlert(window, symbol, symbol[0] - 'A' + 1));
        QTRY_COMPARE(GridSymbols(form).size(), 3);
        const QStringList shown = GridSymbols(form);
        const QPoint over = CellCentre(grid, 0, 1);
        QTest::mouseMove(grid.viewport(), over);
        QTRY_VERIFY(grid.PointerOverRows());
        QVERIFY(grid.RowsHeld());
        LetItPaint(grid);
        const QImage before = ShownRows(form, grid);
        const QString seen = SymbolAtPoint(form, over);
        QVERIFY(!seen.isEmpty());

        for (int i = 0; i < 12; ++i)
            form.ReceiveAlert(NewAlert(window, "NEW" + std::to_string(i), 10 + i));
        LetItPaint(grid);
        QCOMPARE(GridSymbols(form), shown);
        QCOMPARE(ShownRows(form, grid), before);
        QCOMPARE(form.WaitingAlerts(), 12);
        QVERIFY(grid.WaitingMark() && grid.WaitingMark()->isVisible());
        QCOMPARE(grid.WaitingMark()->text(), QStringLiteral("12 new"));
        QTRY_VERIFY(Colours(Shown(form, grid).copy(grid.WaitingMark()->geometry()))
                        .contains(TOwnerDrawGrid::WaitingMarkColor));
        // The window's list has taken them all; only the screen waits.
        if (form.QuickStrikeGrid())
            QCOMPARE(form.State().QuickStrikeEntries().size(), 15);

        // A click links what the user saw there.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, over);
        QCOMPARE(linked.Link.Linked(), seen);

        PointerAway();
        QTRY_COMPARE(GridSymbols(form).size(), 15);
        QCOMPARE(GridSymbols(form).first(), QStringLiteral("NEW11"));
        QVERIFY(!grid.WaitingMark()->isVisible());
        QCOMPARE(form.WaitingAlerts(), 0);
        QVERIFY(!grid.RowsHeld());
        // With the pointer away, alerts show as they come.
        form.ReceiveAlert(NewAlert(window, "LAST", 40));
        QTRY_COMPARE(GridSymbols(form).first(), QStringLiteral("LAST"));
    }

    // A Bollinger list held under the pointer keeps showing entries whose two minutes ran out
    // meanwhile; they go when it is let go.
    void heldBollingerListKeepsExpiredEntriesUntilLetGo()
    {
        TMonotonicTime now{};
        TAlertWindow form([&now] { return now; });
        form.SetupWindow(3);
        form.resize(420, 300);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        form.ReceiveAlert(TopAlert(3, "OLD", 1));
        QTRY_COMPARE(GridSymbols(form), QStringList{"OLD"});
        QTest::mouseMove(grid.viewport(), CellCentre(grid, 0, 1));
        QTRY_VERIFY(grid.PointerOverRows());
        now += TBollingerList::Lifetime + std::chrono::seconds(1);
        form.ExpireBollingersTimerTimer();
        LetItPaint(grid);
        QVERIFY(form.State().BollingerEntries().Entries().empty());
        QCOMPARE(GridSymbols(form), QStringList{"OLD"});
        PointerAway();
        QTRY_VERIFY(GridSymbols(form).isEmpty());
    }

    // A list scrolled away from its top stays on the rows being read, with the marker, until it
    // is scrolled back to the top.
    void scrolledListStaysOnTheRowsBeingRead_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("quickstrike") << 1;
        QTest::newRow("Bollinger") << 3;
    }
    void scrolledListStaysOnTheRowsBeingRead()
    {
        QFETCH(int, window);
        TLinkedWindow linked(window);
        TAlertWindow &form = linked.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (int i = 0; i < 40; ++i)
            form.ReceiveAlert(NewAlert(window, "S" + std::to_string(i), i + 1));
        QTRY_COMPARE(GridSymbols(form).size(), 40);
        QTRY_VERIFY(grid.verticalScrollBar()->maximum() > 5);
        grid.verticalScrollBar()->setValue(5);
        QVERIFY(grid.RowsHeld());
        LetItPaint(grid);
        const QString top = SymbolAtPoint(form, CellCentre(grid, 0, grid.TopRow()));
        const QImage before = ShownRows(form, grid);

        for (int i = 0; i < 4; ++i)
            form.ReceiveAlert(NewAlert(window, "NEW" + std::to_string(i), 100 + i));
        LetItPaint(grid);
        QCOMPARE(SymbolAtPoint(form, CellCentre(grid, 0, grid.TopRow())), top);
        QCOMPARE(ShownRows(form, grid), before);
        QCOMPARE(grid.WaitingMark()->text(), QStringLiteral("4 new"));
        QVERIFY(grid.WaitingMark()->isVisible());

        grid.verticalScrollBar()->setValue(0);
        QTRY_COMPARE(GridSymbols(form).size(), 44);
        QCOMPARE(GridSymbols(form).first(), QStringLiteral("NEW3"));
        QVERIFY(!grid.WaitingMark()->isVisible());
    }

    // Turned off, the rows under the pointer move with every alert, as they did.
    void holdingUnderThePointerCanBeTurnedOff()
    {
        TLinkedWindow linked(1);
        TAlertWindow &form = linked.Form;
        QVERIFY(form.HoldsRowsUnderPointer());
        form.SetHoldsRowsUnderPointer(false);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        form.ReceiveAlert(TopAlert(1, "AAA", 1));
        QTest::mouseMove(grid.viewport(), CellCentre(grid, 0, 1));
        QTRY_VERIFY(grid.PointerOverRows());
        QVERIFY(!grid.RowsHeld());
        form.ReceiveAlert(TopAlert(1, "BBB", 2));
        QTRY_COMPARE(GridSymbols(form), (QStringList{"BBB", "AAA"}));
        QVERIFY(!grid.WaitingMark() || !grid.WaitingMark()->isVisible());
    }

    // While the context menu is open the rows hold still, and its items act on the entry that
    // was right-clicked, whatever the list shows when one is chosen.
    void contextMenuHoldsTheRowsAndActsOnTheEntryClicked_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("quickstrike") << 1;
        QTest::newRow("Bollinger") << 3;
        QTest::newRow("break wall") << 7;
    }
    void contextMenuHoldsTheRowsAndActsOnTheEntryClicked()
    {
        QFETCH(int, window);
        TLinkedWindow linked(window);
        TAlertWindow &form = linked.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (const std::string symbol : {"AAA", "BBB", "CCC"})
            form.ReceiveAlert(NewAlert(window, symbol, symbol[0] - 'A' + 1));
        QTRY_COMPARE(GridSymbols(form).size(), 3);
        const QStringList shown = GridSymbols(form);
        const QPoint point = CellCentre(grid, 0, 2);
        const TTableRows clicked = form.TableAt(point);
        QCOMPARE(clicked.size(), std::size_t(2));

        QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                                grid.viewport()->mapToGlobal(point));
        QApplication::sendEvent(grid.viewport(), &event);
        QMenu *menu = form.PopupMenu();
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(grid.RowsHeld());
        for (int i = 0; i < 5; ++i)
            form.ReceiveAlert(NewAlert(window, "NEW" + std::to_string(i), 10 + i));
        LetItPaint(grid);
        QCOMPARE(GridSymbols(form), shown);
        QCOMPARE(grid.WaitingMark()->text(), QStringLiteral("5 new"));
        QCOMPARE(TableText(form.MenuRows()), TableText(clicked));

        // A chosen item closes the menu before it acts; the rows move on at the close.
        QAction *copy = MenuItem(*menu, QStringLiteral("Copy Row"));
        QVERIFY(copy);
        menu->hide();
        QTRY_COMPARE(GridSymbols(form).size(), 8);
        // The lists moved on; a wall's cells keep their entries.
        if (!form.SymbolOnlyGrid())
            QVERIFY(TableText(form.TableAt(point)) != TableText(clicked));
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), TableText(clicked));
    }

    // Keys pick an entry (the first key the top row on screen, or the wall's newest cell),
    // outline it, copy it with Ctrl+C and link it with Return as a click does. A place is an
    // entry's row (a list) or its cell down the columns (a wall), plus pages (a list's page, a
    // wall's column); -1: the last, -2: none.
    void keysPickAnEntryAndLinkIt_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("pages");
        QTest::newRow("Down picks the top row") << 1 << "Down" << 0 << 0;
        QTest::newRow("Up picks the top row") << 1 << "Up" << 0 << 0;
        QTest::newRow("Down twice") << 1 << "Down Down" << 1 << 0;
        QTest::newRow("Up stops at the top") << 1 << "Down Down Up Up Up" << 0 << 0;
        QTest::newRow("Page Down") << 1 << "Down PageDown" << 0 << 1;
        QTest::newRow("Page Down twice, Page Up") << 1 << "Down PageDown PageDown PageUp" << 0 << 1;
        QTest::newRow("End") << 1 << "End" << -1 << 0;
        QTest::newRow("Down stops at the end") << 1 << "End Down" << -1 << 0;
        QTest::newRow("End then Home") << 1 << "End Home" << 0 << 0;
        QTest::newRow("Escape lets go") << 1 << "Down Down Escape" << -2 << 0;
        QTest::newRow("Bollinger Down twice") << 3 << "Down Down" << 1 << 0;
        QTest::newRow("Bollinger End") << 3 << "End" << -1 << 0;
        QTest::newRow("wall Down picks the newest") << 7 << "Down" << 29 << 0;
        QTest::newRow("wall Up goes up the column") << 7 << "Down Up Up" << 27 << 0;
        QTest::newRow("wall Left goes a column back") << 7 << "Down Left" << 29 << -1;
        QTest::newRow("wall Page Up goes a column back") << 7 << "Down PageUp" << 29 << -1;
        QTest::newRow("wall Home") << 7 << "Down Home" << 0 << 0;
        QTest::newRow("wall End") << 7 << "Home End" << 29 << 0;
    }
    void keysPickAnEntryAndLinkIt()
    {
        QFETCH(int, window);
        QFETCH(QString, keys);
        QFETCH(int, place);
        QFETCH(int, pages);
        TLinkedWindow linked(window);
        TAlertWindow &form = linked.Form;
        // Enough rows for pages; the wall keeps thirty in its first columns.
        form.resize(420, 260);
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (int i = 0; i < 30; ++i)
            form.ReceiveAlert(NewAlert(window, "S" + std::to_string(100 + i), i + 1));
        QTRY_COMPARE(GridSymbols(form).size(), 30);
        LetItPaint(grid);
        QVERIFY(form.SymbolOnlyGrid() || grid.verticalScrollBar()->maximum() > 0);
        const int page = form.SymbolOnlyGrid() ? grid.RowCount() - TOwnerDrawGrid::FixedRows
                                               : grid.verticalScrollBar()->pageStep();
        // The keys go where the window's focus is, as a user's do.
        QCOMPARE(QApplication::focusWidget(), &grid);
        for (const int key : Keys(keys))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (place == -2) {
            QVERIFY(!grid.HasSelection());
            return;
        }
        const int expected = (place == -1 ? 29 : place) + pages * page;
        const QPoint cell = EntryCell(form, expected);
        QVERIFY(grid.HasSelection());
        QCOMPARE(grid.SelectedCell(), cell);
        QVERIFY(grid.RowsHeld());
        QVERIFY(HasSelectionOutline(grid, cell));
        const TTableRows rows = form.TableAtCell(cell.x(), cell.y());
        QCOMPARE(rows.size(), std::size_t(2));

        QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), TableText(rows));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(linked.Link.Linked(), QString::fromStdString(rows[1][0].Written()));
        QVERIFY(HasOutline(grid, cell.x(), cell.y()));
    }

    // The selection holds the rows like the pointer; a key shows what waits, and the selection
    // follows its entry to its new place (or stays on the wall's cell, whose entry is older now).
    void selectionFollowsItsEntry_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("moved"); // rows the entry moves down
        QTest::newRow("quickstrike") << 1 << "Down Down" << 3;
        QTest::newRow("Bollinger") << 3 << "Down Down" << 3;
        QTest::newRow("break wall") << 7 << "Down Up" << 0;
    }
    void selectionFollowsItsEntry()
    {
        QFETCH(int, window);
        QFETCH(QString, keys);
        QFETCH(int, moved);
        TLinkedWindow linked(window);
        TAlertWindow &form = linked.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (int i = 0; i < 6; ++i)
            form.ReceiveAlert(NewAlert(window, "S" + std::to_string(i), i + 1));
        QTRY_COMPARE(GridSymbols(form).size(), 6);
        for (const int key : Keys(keys))
            QTest::keyClick(&grid, Qt::Key(key));
        const QPoint before = grid.SelectedCell();
        const TTableRows selected = form.TableAtCell(before.x(), before.y());
        for (int i = 0; i < 3; ++i)
            form.ReceiveAlert(NewAlert(window, "NEW" + std::to_string(i), 10 + i));
        LetItPaint(grid);
        QCOMPARE(GridSymbols(form).size(), 6);
        QCOMPARE(grid.WaitingMark()->text(), QStringLiteral("3 new"));

        QTest::keyClick(&grid, Qt::Key_F5);
        QTRY_COMPARE(GridSymbols(form).size(), 9);
        QVERIFY(!grid.WaitingMark()->isVisible());
        const QPoint after = grid.SelectedCell();
        QCOMPARE(after, before + QPoint(0, moved));
        QCOMPARE(TableText(form.TableAtCell(after.x(), after.y())), TableText(selected));
        QVERIFY(HasSelectionOutline(grid, after));
        if (moved)
            QVERIFY(!HasSelectionOutline(grid, before));
        // Still held by the selection.
        form.ReceiveAlert(NewAlert(window, "LATER", 40));
        LetItPaint(grid);
        QCOMPARE(GridSymbols(form).size(), 9);
        QTest::keyClick(&grid, Qt::Key_Escape);
        QTRY_COMPARE(GridSymbols(form).size(), 10);
        QVERIFY(!grid.HasSelection());
    }

    // The Menu key, or Shift+F10, opens the context menu for the selected entry, and its items
    // act on that entry.
    void menuKeyOpensTheMenuOfTheSelectedEntry_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menuKeyOpensTheMenuOfTheSelectedEntry()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TLinkedWindow linked(1);
        TAlertWindow &form = linked.Form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TOwnerDrawGrid &grid = *form.Grid();
        for (const std::string symbol : {"AAA", "BBB", "CCC"})
            form.ReceiveAlert(TopAlert(1, symbol, 1));
        QTRY_COMPARE(GridSymbols(form).size(), 3);
        QTest::keyClick(&grid, Qt::Key_Down);
        QTest::keyClick(&grid, Qt::Key_Down);
        const TTableRows selected = form.TableAtCell(0, 2);
        QTest::keyClick(&grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu *menu = form.PopupMenu();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(TableText(form.MenuRows()), TableText(selected));
        // Beside the entry, not wherever the pointer is.
        QVERIFY(menu->geometry().top() >= grid.viewport()->mapToGlobal(QPoint(0, 0)).y());
        QAction *copy = MenuItem(*menu, QStringLiteral("Copy Row"));
        menu->hide();
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), TableText(selected));
    }

    // Alerts that arrive between press and release shift every row; the symbol that goes on is
    // still the one pressed, the rows stay still until the release, and the linked cell is
    // outlined for a moment.
    void aClickLinksWhatWasPressed_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<TRelease>("release");
        QTest::addColumn<bool>("links");

        for (const int window : {1, 3}) {
            const QByteArray kind = window == 1 ? "quickstrike" : "Bollinger";
            QTest::addRow("%s, released where pressed", kind.data())
                << window << Qt::LeftButton << TRelease::WherePressed << true;
            QTest::addRow("%s, released on another row", kind.data())
                << window << Qt::LeftButton << TRelease::OnAnotherRow << true;
            QTest::addRow("%s, released off the grid", kind.data())
                << window << Qt::LeftButton << TRelease::OffTheGrid << false;
            QTest::addRow("%s, right button", kind.data())
                << window << Qt::RightButton << TRelease::WherePressed << false;
        }
    }

    void aClickLinksWhatWasPressed()
    {
        QFETCH(int, window);
        QFETCH(Qt::MouseButton, button);
        QFETCH(TRelease, release);
        QFETCH(bool, links);

        TLinkedWindow linked(window);
        QVERIFY(QTest::qWaitForWindowExposed(&linked.Form));
        TClipboardLink &link = linked.Link;
        TAlertWindow &form = linked.Form;
        form.ReceiveAlert(TopAlert(window, "LOWER", 1));
        form.ReceiveAlert(TopAlert(window, "PRESSED", 2));
        QTRY_COMPARE(EntryCount(form), 2);
        QCOMPARE(SymbolOnRow(form, 1), "PRESSED");

        TOwnerDrawGrid &grid =
            *(form.QuickStrikeGrid() ? static_cast<TOwnerDrawGrid *>(form.QuickStrikeGrid())
                                     : form.BollingerGrid());
        const QPoint pressAt = CellCentre(grid, 0, 1);
        QTest::mousePress(grid.viewport(), button, {}, pressAt);
        form.ReceiveAlert(TopAlert(window, "NEWER", 3));
        form.ReceiveAlert(TopAlert(window, "NEWEST", 4));
        // A turn of the event loop hands the alerts over. A left button holds the rows; another
        // does not.
        QCoreApplication::processEvents();
        QCOMPARE(EntryCount(form), button == Qt::LeftButton ? 2 : 4);
        const QPoint releaseAt = release == TRelease::WherePressed   ? pressAt
                                 : release == TRelease::OnAnotherRow ? CellCentre(grid, 0, 2)
                                                                     : QPoint(-5, -5);
        QTest::mouseRelease(grid.viewport(), button, {}, releaseAt);

        QCOMPARE(link.Linked(), links ? QStringLiteral("PRESSED") : TClipboardLink::NothingLinked);
        QCOMPARE(HasOutline(grid, 0, 1), links);
        // The rows catch up once the outline is gone; what came meanwhile is all there.
        QTRY_COMPARE(EntryCount(form), 4);
        QCOMPARE(SymbolOnRow(form, 1), "NEWEST");
        QVERIFY(!grid.RowsHeld());
        QVERIFY(!HasOutline(grid, 0, 1));
    }

    void aColumnDragLinksNothing()
    {
        TLinkedWindow linked(1);
        QVERIFY(QTest::qWaitForWindowExposed(&linked.Form));
        TClipboardLink &link = linked.Link;
        TAlertWindow &form = linked.Form;
        form.ReceiveAlert(TopAlert(1, "AAPL", 1));
        TOwnerDrawGrid &grid = *form.QuickStrikeGrid();
        const int width = grid.ColWidth(0);
        const QPoint border(grid.CellRect(0, 0).right() + 1, grid.CellRect(0, 0).center().y());
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, border);
        QTest::mouseMove(grid.viewport(), CellCentre(grid, 0, 1));
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, 1));
        QVERIFY(grid.ColWidth(0) != width);
        QCOMPARE(link.Linked(), TClipboardLink::NothingLinked);
        QVERIFY(!grid.RowsHeld());
    }

    // After a run of alerts painted piece by piece (the rows on screen moved, only the changed
    // rows or cells painted), the window shows exactly what one paint of the whole grid shows.
    void paintingOnlyWhatChangedShowsWhatAWholePaintShows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("alertsPerPaint");
        QTest::addColumn<int>("scrolledBy");
        QTest::newRow("quickstrike, one alert per paint") << int(QuickStrike) << 1 << 0;
        QTest::newRow("quickstrike, bursts between paints") << int(QuickStrike) << 3 << 0;
        QTest::newRow("quickstrike, bursts longer than the view") << int(QuickStrike) << 25 << 0;
        QTest::newRow("quickstrike scrolled down") << int(QuickStrike) << 2 << 4;
        QTest::newRow("symbol-only ring, wrapping") << int(SymbolOnly) << 1 << 0;
        QTest::newRow("symbol-only ring, bursts") << int(SymbolOnly) << 4 << 0;
        QTest::newRow("bollinger, rows moving") << int(Bollinger) << 1 << 0;
        QTest::newRow("bollinger, bursts") << int(Bollinger) << 5 << 0;
    }

    void paintingOnlyWhatChangedShowsWhatAWholePaintShows()
    {
        QFETCH(int, kind);
        QFETCH(int, alertsPerPaint);
        QFETCH(int, scrolledBy);
        TFedGrid fed(TKind(kind), 41u + unsigned(alertsPerPaint));
        TOwnerDrawGrid &grid = fed.Grid();
        grid.SetRepaintIntervals(QuickRepaintMs, QuickFullRepaintMs);
        QVERIFY(QTest::qWaitForWindowExposed(&fed.Host()));
        for (int i = 0; i < 40; ++i)
            fed.Alert();
        QTRY_COMPARE(Shown(fed.Host(), grid), GridImage(grid));
        if (scrolledBy) {
            QTRY_VERIFY(grid.verticalScrollBar()->maximum() >= scrolledBy);
            grid.verticalScrollBar()->setValue(scrolledBy);
            QCOMPARE(grid.verticalScrollBar()->value(), scrolledBy);
        }
        QTRY_COMPARE(Shown(fed.Host(), grid), GridImage(grid));

        TPaintedArea painted(grid.viewport());
        const int rounds = 150 / alertsPerPaint;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < alertsPerPaint; ++i)
                fed.Alert();
            // The feed's pace, the stimulus itself: the next round comes after the interval.
            QTest::qWait(QuickRepaintMs + 2);
        }
        QTRY_COMPARE(Shown(fed.Host(), grid), GridImage(grid));
        if (kind != SymbolOnly) {
            TOwnerDrawGrid *fresh = nullptr;
            const std::unique_ptr<TGridHost> freshHost = fed.FreshHost(fresh);
            QCOMPARE(Shown(fed.Host(), grid), GridImage(*fresh));
        }
        // Whole paints would have painted the viewport once per round.
        const qint64 whole = qint64(grid.viewport()->width()) * grid.viewport()->height();
        QVERIFY2(painted.Area > 0, "nothing was painted");
        if (alertsPerPaint < 10 && kind != Bollinger)
            QVERIFY2(painted.Area < whole * rounds / 2,
                     qPrintable(QStringLiteral("%1 of %2").arg(painted.Area).arg(whole * rounds)));
    }

    // A list that grows or shrinks by a row at a time mostly leaves the slider where it was; the
    // scroll bar is painted only when it looks different, and always shows what a fresh paint
    // of it shows.
    void scrollBarPaintsOnlyWhenItLooksDifferent_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("rowStep");
        QTest::newRow("at the top, a growing list") << 0 << 1;
        QTest::newRow("at the top, a shrinking list") << 0 << -1;
        QTest::newRow("in the middle, a growing list") << 400 << 1;
        QTest::newRow("in the middle, a shrinking list") << 400 << -1;
    }

    void scrollBarPaintsOnlyWhenItLooksDifferent()
    {
        QFETCH(int, value);
        QFETCH(int, rowStep);
        TGridHost host(QSize(420, 300));
        auto *grid = new TQuickStrikeGrid(&host);
        grid->SetRepaintIntervals(QuickRepaintMs, QuickFullRepaintMs);
        grid->resize(host.size());
        grid->SetRowCount(1000);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QScrollBar *bar = grid->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 900);
        bar->setValue(value);
        // The scroll bar's own repaint for the new value goes out before the counting starts.
        QTRY_VERIFY(grid->RepaintIdle());
        QCoreApplication::processEvents();

        const int firstMaximum = bar->maximum();
        const TPaints paints(bar);
        constexpr int Changes = 60;
        for (int change = 1; change <= Changes; ++change) {
            grid->SetRowCount(1000 + change * rowStep);
            // The feed's pace, the stimulus itself: the next change comes after the interval.
            QTest::qWait(QuickRepaintMs + 2);
        }
        QTRY_COMPARE(bar->maximum(), firstMaximum + Changes * rowStep);
        QCOMPARE(bar->value(), value);
        const int painted = paints.Count;
        QTRY_COMPARE(Shown(host, *bar),
                     bar->grab().toImage().convertToFormat(QImage::Format_RGB32));
        // At the top the slider stays put; further down it creeps by a pixel now and then.
        if (value == 0)
            QCOMPARE(painted, 0);
        else
            QVERIFY2(painted > 0 && painted < Changes / 2, qPrintable(QString::number(painted)));
    }

    // The switch that repaints whole windows, for comparing the cost, paints the same pixels.
    void wholeRepaintsShowTheSame()
    {
        PaintingBaseline::SetOn(true);
        const auto restore = qScopeGuard([] { PaintingBaseline::SetOn(false); });
        TFedGrid fed(QuickStrike, 7u);
        fed.Grid().SetRepaintIntervals(QuickRepaintMs, QuickFullRepaintMs);
        QVERIFY(QTest::qWaitForWindowExposed(&fed.Host()));
        // Enough rows for the scroll bar, whose coming narrows the viewport.
        for (int i = 0; i < 40; ++i)
            fed.Alert();
        QTRY_COMPARE(Shown(fed.Host(), fed.Grid()), GridImage(fed.Grid()));
        TPaintedArea painted(fed.Grid().viewport());
        for (int i = 0; i < 30; ++i) {
            fed.Alert();
            // The feed's pace, the stimulus itself: the next alert comes after the interval.
            QTest::qWait(QuickRepaintMs + 2);
        }
        QTRY_COMPARE(Shown(fed.Host(), fed.Grid()), GridImage(fed.Grid()));
        QVERIFY(painted.Area > 0);
        QCOMPARE(painted.PartialPaints, 0);
    }
};

QTEST_MAIN(tst_OwnerDrawGrid)
#include "tst_OwnerDrawGrid.moc"
