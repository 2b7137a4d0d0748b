#include "GridTestSupport.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/PaintingBaseline.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"
#include "ui/windows/AlertWindow.h"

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
