#include "AlertWindowUnit.h"
#include "BollingerGrid.h"
#include "GridTestSupport.h"
#include "QuickStrikeGrid.h"

#include <QTest>

#include <string>

namespace {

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

std::string SymbolOnRow(const TAlertForm &form, int row)
{
    if (form.QuickStrikeGrid())
        return form.QuickStrikeGrid()->Entries()[row - 1].Symbol;
    return form.BollingerGrid()->Entries()[row - 1].Symbol;
}

int EntryCount(const TAlertForm &form)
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
            &Form, &TAlertForm::symbolClicked, &Link.Window,
            [this](const QByteArray &symbol) { Link.Window.LinkSymbol(symbol.toStdString()); });
        Form.resize(420, 300);
        Form.show();
    }
    TClipboardLink Link;
    TAlertForm Form;
};

enum class TRelease
{
    WherePressed,
    OnAnotherRow,
    OffTheGrid,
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
        TAlertForm &form = linked.Form;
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
        QTest::qWait(50);
        // A left button holds the rows; another does not.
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
        TAlertForm &form = linked.Form;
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
};

QTEST_MAIN(tst_OwnerDrawGrid)
#include "tst_OwnerDrawGrid.moc"
