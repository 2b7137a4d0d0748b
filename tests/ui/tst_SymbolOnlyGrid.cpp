/*
 * Checks a grid that shows the symbols of the latest alerts in a ring of cells, filled down one
 * column and then down the next. A TWall puts a new alert at the front of its list and hands the
 * list to the grid; Layout then reads the cells back through CellToEntry as one line of text. The
 * tests compare that text and, where colours or cut text matter, the drawn cells with expected
 * images. Row 0 is the header, so data rows count from 1.
 */
#include "GridTestSupport.h"
#include "ui/grid/SymbolOnlyGrid.h"

namespace {

// The text colour of a plain cell on black; the newest cell swaps the two, so yellow is then the
// background.
const QColor Yellow(255, 255, 0);

// A grid sized to hold the given data rows and columns, as an alert window would size it.
struct TWall
{
    explicit TWall(int cols, int dataRows)
    {
        host.resize(600, 400);
        Resize(cols, dataRows);
        grid.SetTextColor(Yellow);
        host.show();
    }
    // The extra row is the header's. At the default column width of 58 pixels, two columns and
    // three data rows make a grid 121 pixels wide and four row heights plus 5 high. The cell sizes
    // are read at the time of the call, so after a change of the default width this has to run
    // again to keep the column count.
    void Resize(int cols, int dataRows)
    {
        // A few pixels over the exact multiple, as the counts come from the outer size.
        grid.resize(cols * grid.DefaultColWidth() + 5,
                    (dataRows + 1) * grid.DefaultRowHeight() + 5);
    }
    // Hands over the list as the window does after each alert: the new one first.
    void Alert(const std::string &symbol)
    {
        // Older entries move back one index with each alert, though their symbols are expected to
        // stay in their cells: the grid has to work out the cell anew from the index.
        list.insert(list.begin(), TQuickStrikeEntry{symbol, NaN, NaN, NaN, ""});
        grid.SetEntries(TQuickStrikeEntries(list));
    }
    // What each data cell shows, column after column, "-" for a blank; the newest in brackets.
    QString Layout()
    {
        QStringList cells;
        for (int col = 0; col < grid.ColCount(); ++col) {
            for (int row = 1; row < grid.RowCount(); ++row) {
                int index = 0;
                bool shows = false;
                // The index is used only where the cell shows something. It counts in the list
                // last handed over, so the list here must not change without a SetEntries, or the
                // wrong symbol is read.
                grid.CellToEntry(col, row, index, shows);
                const QString symbol = shows ? QString::fromStdString(list[index].Symbol) : "-";
                cells << (shows && index == 0 ? "[" + symbol + "]" : symbol);
            }
        }
        return cells.join(' ');
    }

    // Declared before the grid, which is constructed with its address; members are destroyed in
    // reverse order, so the grid goes first.
    TGridHost host;
    TSymbolOnlyGrid grid{&host};
    std::vector<TQuickStrikeEntry> list;
};

} // namespace

class tst_SymbolOnlyGrid : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void fillsTheWallAndWrapsWithoutMovingSymbols()
    {
        TWall wall(2, 3);
        QCOMPARE(wall.grid.Capacity(), 6);
        // -1 stands for no newest cell, as cell 0 is a real one.
        QCOMPARE(wall.grid.NewestCell(), -1);
        QCOMPARE(wall.Layout(), QString("- - - - - -"));
        for (const char *symbol : {"A", "B", "C", "D", "E", "F"})
            wall.Alert(symbol);
        QCOMPARE(wall.Layout(), QString("A B C D E [F]"));
        // The seventh alert in six cells wraps to cell 0 and overwrites A, the oldest; B to F stay
        // where they are.
        wall.Alert("G");
        QCOMPARE(wall.Layout(), QString("[G] B C D E F"));

        // The pixels: G inverted top-left, F now plain in the bottom-right cell.
        const QSize size = wall.grid.CellRect(0, 1).size();
        // The background comes before the text colour in these arguments: yellow under black is
        // the newest cell, black under yellow a plain one.
        QCOMPARE(CellImage(wall.grid, 0, 1),
                 ExpectedDataCell(size, Yellow, Qt::black, "G", TAlign::Left));
        QCOMPARE(CellImage(wall.grid, 1, 3),
                 ExpectedDataCell(size, Qt::black, Yellow, "F", TAlign::Left));
        QCOMPARE(CellImage(wall.grid, 0, 2),
                 ExpectedDataCell(size, Qt::black, Yellow, "B", TAlign::Left));
    }

    void resizeThatChangesTheCountsReLaysTheRing()
    {
        TWall wall(2, 3);
        for (const char *symbol : {"A", "B", "C", "D", "E", "F", "G"})
            wall.Alert(symbol);
        // Four cells now hold the four newest of seven, laid out again from the top with the
        // oldest first: D E F G. G lands in the last cell, so the next alert has to wrap to the
        // first and replace D.
        wall.Resize(2, 2);
        QCOMPARE(wall.grid.Capacity(), 4);
        QCOMPARE(wall.Layout(), QString("D E F [G]"));
        QCOMPARE(CellImage(wall.grid, 1, 2),
                 ExpectedDataCell(wall.grid.CellRect(1, 2).size(), Yellow, Qt::black, "G",
                                  TAlign::Left));
        wall.Alert("H");
        QCOMPARE(wall.Layout(), QString("[H] E F G"));
    }

    void resizeThatKeepsTheCountsLeavesTheCells()
    {
        TWall wall(2, 3);
        for (const char *symbol : {"A", "B", "C", "D"})
            wall.Alert(symbol);
        wall.Alert("E");
        // Three pixels more across and two more down are too few for another column or row, so the
        // counts stay and nothing may be laid out anew. The one blank cell left shows that the
        // ring keeps its place as well.
        wall.grid.resize(wall.grid.width() + 3, wall.grid.height() + 2);
        QCOMPARE(wall.Layout(), QString("A B C D [E] -"));
    }

    void emptyListBlanksEveryCellAndRestartsAtTheTop()
    {
        TWall wall(2, 3);
        for (const char *symbol : {"A", "B", "C", "D"})
            wall.Alert(symbol);
        // The list is cleared along with the grid's entries, so that the next alert arrives as the
        // single entry.
        wall.list.clear();
        wall.grid.SetEntries({});
        QCOMPARE(wall.grid.NewestCell(), -1);
        QCOMPARE(wall.Layout(), QString("- - - - - -"));
        // Black as the sole colour proves that neither text nor the newest cell's yellow
        // background is left behind.
        for (int col = 0; col < 2; ++col)
            for (int row = 1; row <= 3; ++row)
                QCOMPARE(Colours(CellImage(wall.grid, col, row)), QSet<QRgb>{qRgb(0, 0, 0)});
        // N goes to the first cell, not to the one after D: an empty list also forgets the place
        // in the ring.
        wall.Alert("N");
        QCOMPARE(wall.Layout(), QString("[N] - - - - -"));
    }

    void headerSaysSymbolAboveEveryColumnAndLongSymbolsAreCut()
    {
        TWall wall(3, 2);
        wall.Alert("VERYLONGSYMBOL");
        // A second alert takes the inverted colours away from the long symbol, so its cell is
        // expected in plain ones.
        wall.Alert("X");
        for (int col = 0; col < 3; ++col)
            QCOMPARE(CellImage(wall.grid, col, 0),
                     ExpectedHeaderCell(wall.grid.CellRect(col, 0).size(), wall.grid.palette(),
                                        "Symbol"));
        // 52 pixels inside: four 7-pixel characters and "..." fit, a fifth does not.
        QCOMPARE(CellImage(wall.grid, 0, 1),
                 ExpectedDataCell(wall.grid.CellRect(0, 1).size(), Qt::black, Yellow, "VERY...",
                                  TAlign::Left));
    }

    // A wall's columns too narrow for a symbol or the title show its leading characters and
    // "...", or nothing where even the dots do not fit: dots cut short read as letters.
    void aNarrowCellShowsItsWholeTextOrAnEllipsis_data()
    {
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("narrowing");
        for (const bool header : {false, true})
            for (const TNarrowing narrowing : {TNarrowing::Whole, TNarrowing::PixelShort,
                                               TNarrowing::Ellipsis, TNarrowing::BelowEllipsis})
                QTest::addRow("%s, %s", header ? "title" : "symbol", NarrowingName(narrowing))
                    << header << int(narrowing);
    }

    void aNarrowCellShowsItsWholeTextOrAnEllipsis()
    {
        QFETCH(bool, header);
        QFETCH(int, narrowing);
        TWall wall(2, 2);
        wall.Alert("GOOGL");
        wall.Alert("X");
        const QString text = header ? "Symbol" : "GOOGL";
        const QFontMetrics metrics(AlertGridFont());
        const int inner = NarrowedWidth(TNarrowing(narrowing), text, metrics);
        // The width set is the text's room plus what the cell keeps for itself: 8 pixels in the
        // header, 6 in a data cell. The resize after it keeps the wall at two by two, as the
        // grid's size was reckoned with the old width.
        wall.grid.SetDefaultColWidth(inner + (header ? 8 : 6));
        wall.Resize(2, 2);
        QCOMPARE(wall.Layout(), QString("GOOGL [X] - -"));
        const QString shown = ExpectedFit(text, inner, true, metrics);
        const QSize size = wall.grid.CellRect(0, header ? 0 : 1).size();
        if (header)
            QCOMPARE(CellImage(wall.grid, 0, 0),
                     ExpectedHeaderCell(size, wall.grid.palette(), shown));
        else
            QCOMPARE(CellImage(wall.grid, 0, 1),
                     ExpectedDataCell(size, Qt::black, Yellow, shown, TAlign::Left));
    }

    void neverShowsScrollBarsAndColumnsCannotBeDragged()
    {
        TWall wall(2, 3);
        QCOMPARE(wall.grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(wall.grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!wall.grid.ColSizing());
        const QFontMetrics metrics(AlertGridFont());
        // Six characters of 7 pixels and 16 more make 58, which leaves the 52 pixels inside a data
        // cell that the test of long symbols counts on.
        QCOMPARE(wall.grid.DefaultColWidth(), metrics.horizontalAdvance("Symbol") + 16);
        QCOMPARE(wall.grid.ColWidth(1), wall.grid.DefaultColWidth());
    }

    void clicksLinkTheSymbolOfTheCell_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("linked");
        QTest::newRow("newest") << 1 << 1 << int(Qt::LeftButton) << "D";
        QTest::newRow("oldest") << 0 << 1 << int(Qt::LeftButton) << "A";
        QTest::newRow("blank cell") << 1 << 2 << int(Qt::LeftButton) << QString();
        QTest::newRow("header") << 0 << 0 << int(Qt::LeftButton) << QString();
        // This cell holds B, so it is the button and not a blank cell that keeps anything from
        // being linked.
        QTest::newRow("right button") << 0 << 2 << int(Qt::RightButton) << QString();
    }

    void clicksLinkTheSymbolOfTheCell()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(QString, linked);
        TClipboardLink link;
        TWall wall(2, 3);
        link.Follow(wall.grid);
        for (const char *symbol : {"A", "B", "C", "D"})
            wall.Alert(symbol);
        QCOMPARE(wall.Layout(), QString("A B C [D] - -"));
        QTest::mouseClick(wall.grid.viewport(), Qt::MouseButton(button), {},
                          CellCentre(wall.grid, col, row));
        // An empty expected text stands for no link at all, which TClipboardLink reports by a
        // value of its own.
        QCOMPARE(link.Linked(), linked.isEmpty() ? TClipboardLink::NothingLinked : linked);
    }
};

QTEST_MAIN(tst_SymbolOnlyGrid)
#include "tst_SymbolOnlyGrid.moc"
