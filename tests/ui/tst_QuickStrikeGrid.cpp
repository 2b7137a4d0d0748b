/*
 * Checks an owner-drawn grid of alerts by its pixels, its clicks and its number of paints. Cells
 * are grabbed and compared with pictures that helpers draw for an expected text, colours and
 * alignment, so layout and wording are tested at once. SetEntries gives the grid its list and
 * leaves the painting to the event loop. Entry i stands in row i + 1 under the header, and entry 0
 * is painted inverted, which is why several tests put a filler "NEW" first and look at row 2. A
 * TClipboardLink that follows the grid tells what a click linked.
 */
#include "GridTestSupport.h"
#include "ui/grid/GridZoom.h"
#include "ui/grid/PaintingBaseline.h"
#include "ui/grid/QuickStrikeGrid.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScrollBar>

namespace {

const QColor DownRed(255, 75, 75);

// NaN means that the value is missing, and the grid leaves its cell blank, so a test names just
// the fields it looks at.
TQuickStrikeEntry Entry(const std::string &symbol, double last = NaN, double prevClose = NaN,
                        double divergence = NaN, const std::string &time = "")
{
    return {symbol, last, prevClose, divergence, time};
}

TQuickStrikeEntries Numbered(int count)
{
    // Symbol and price carry the index: Numbered(4) holds S0 to S3 for rows 1 to 4, so a linked
    // symbol tells which row was hit.
    std::vector<TQuickStrikeEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(Entry("S" + std::to_string(i), i));
    return TQuickStrikeEntries(entries);
}

// Counts the cells it draws.
class TCountingGrid : public TQuickStrikeGrid
{
public:
    using TQuickStrikeGrid::TQuickStrikeGrid;
    // Both counters also run while the grid is first shown, so a test sets the one it needs back
    // to zero before the step it measures.
    int DrawnCells = 0;
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++Paints;
        TQuickStrikeGrid::paintEvent(event);
    }
    void DrawCell(QPainter &canvas, int col, int row, const QRect &rect,
                  TGridDrawState state) override
    {
        ++DrawnCells;
        TQuickStrikeGrid::DrawCell(canvas, col, row, rect, state);
    }
};

} // namespace

class tst_QuickStrikeGrid : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void sizesRowsAndColumnsFromTheFont()
    {
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        // The expected sizes are computed from the font, not written as pixels, so they follow the
        // metrics the platform gives: a row adds 4 pixels to the text height, a column 16 to the
        // width of its sample.
        const QFontMetrics metrics(AlertGridFont());
        QCOMPARE(grid.DefaultRowHeight(), metrics.height() + 4);
        const QStringList samples{"Symbol", "100.00", "-1.93", "-13.3%", "-0.12", "00:00:00"};
        QCOMPARE(grid.ColCount(), samples.size());
        for (int col = 0; col < samples.size(); ++col)
            QCOMPARE(grid.ColWidth(col), metrics.horizontalAdvance(samples[col]) + 16);
        // Columns wider than the window scroll sideways; the bar shows only then.
        QCOMPARE(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void emptyListShowsTheHeaderAndOneBlankRow()
    {
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        // An empty list still gives two rows, and the second must be black throughout, without the
        // inverted background of a newest entry.
        grid.SetEntries({});
        QCOMPARE(grid.RowCount(), 2);
        const QStringList titles{"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"};
        for (int col = 0; col < titles.size(); ++col) {
            QCOMPARE(CellImage(grid, col, 0),
                     ExpectedHeaderCell(grid.CellRect(col, 0).size(), grid.palette(), titles[col]));
            QCOMPARE(Colours(CellImage(grid, col, 1)), QSet<QRgb>{qRgb(0, 0, 0)});
        }
    }

    void newestRowIsInvertedAndTheOthersUseTheTextColour()
    {
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        grid.SetTextColor(DownRed);
        // The first entry counts as the newest and gets row 1: its background is the text colour
        // and its letters are black. Row 2 has the two swapped.
        grid.SetEntries({Entry("NEW", 1), Entry("OLD", 2)});
        const QSize size = grid.CellRect(0, 1).size();
        QCOMPARE(CellImage(grid, 0, 1),
                 ExpectedDataCell(size, DownRed, Qt::black, "NEW", TAlign::Left));
        QCOMPARE(CellImage(grid, 1, 1), ExpectedDataCell(grid.CellRect(1, 1).size(), DownRed,
                                                         Qt::black, "1.00", TAlign::Right));
        QCOMPARE(CellImage(grid, 0, 2),
                 ExpectedDataCell(size, Qt::black, DownRed, "OLD", TAlign::Left));
        // Cells of the newest row without a value still show the inverted background.
        QCOMPARE(Colours(CellImage(grid, 4, 1)), QSet<QRgb>{DownRed.rgb()});
    }

    void showsPricesAndChanges_data()
    {
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("prevClose");
        QTest::addColumn<double>("divergence");
        QTest::addColumn<QStringList>("texts"); // columns 1 to 4
        // The change is last minus previous close, and the percentage is taken of the previous
        // close: 12.5 - 12 = 0.50, and 0.50 / 12 = 4.17%. With a previous close of 0 the change is
        // shown and the percentage stays blank; with either price missing both are blank. The
        // divergence does not depend on the prices.
        QTest::newRow("gain") << 12.5 << 12.0 << -0.12
                              << QStringList{"12.50", "0.50", "4.17%", "-0.12"};
        QTest::newRow("loss") << 11.0 << 12.0 << 0.0
                              << QStringList{"11.00", "-1.00", "-8.33%", "0.00"};
        QTest::newRow("previous close of 0")
            << 12.5 << 0.0 << NaN << QStringList{"12.50", "12.50", "", ""};
        QTest::newRow("no last price") << NaN << 12.0 << 1.5 << QStringList{"", "", "", "1.50"};
        QTest::newRow("no previous close") << 7.0 << NaN << NaN << QStringList{"7.00", "", "", ""};
    }

    void showsPricesAndChanges()
    {
        QFETCH(double, last);
        QFETCH(double, prevClose);
        QFETCH(double, divergence);
        QFETCH(QStringList, texts);
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        // "NEW" takes the inverted row, so the entry under test is painted in row 2, white on
        // black.
        grid.SetEntries({Entry("NEW"), Entry("A", last, prevClose, divergence, "09:31:05")});
        for (int col = 1; col <= 4; ++col)
            QCOMPARE(CellImage(grid, col, 2),
                     ExpectedDataCell(grid.CellRect(col, 2).size(), Qt::black, Qt::white,
                                      texts[col - 1], TAlign::Right));
        QCOMPARE(CellImage(grid, 5, 2), ExpectedDataCell(grid.CellRect(5, 2).size(), Qt::black,
                                                         Qt::white, "09:31:05", TAlign::Left));
    }

    void numbersUseTheUsersDecimalSeparator()
    {
        const QLocale before;
        // The German default is in force just while the grid is constructed and is put back before
        // the entries are set. The expected "4,17%" therefore shows that the grid keeps the locale
        // it was created with.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        QLocale::setDefault(before);
        grid.resize(host.size());
        grid.SetEntries({Entry("NEW"), Entry("A", 12.5, 12.0)});
        QCOMPARE(CellImage(grid, 3, 2), ExpectedDataCell(grid.CellRect(3, 2).size(), Qt::black,
                                                         Qt::white, "4,17%", TAlign::Right));
    }

    void draggedNarrowColumnsShortenSymbolsAndHideNumbers()
    {
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        grid.SetEntries({Entry("NEW"), Entry("ABCDEFGH", 12.5)});

        // Drag the right border of "Symbol" to 50 pixels, then that of "Last" to 40.
        const auto drag = [&](int col, int width) {
            // Read anew for each drag, because the first one moves the left edge of the second
            // column.
            const QRect header = grid.CellRect(col, 0);
            // right() is the last pixel inside the cell, so one further is the left edge plus the
            // old width. Releasing at the left edge plus 50 thus leaves a column of 50 pixels.
            const QPoint from(header.right() + 1, header.center().y());
            QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
            // Built by hand so that it reports the left button as held during the move, which
            // makes it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(header.left() + width, from.y()),
                             grid.viewport()->mapToGlobal(QPointF(header.left() + width, from.y())),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &move);
            QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {},
                                QPoint(header.left() + width, from.y()));
        };
        TClipboardLink link;
        // Followed before the drags, so that the check below also shows that pressing on a column
        // border links nothing.
        link.Follow(grid);
        drag(0, 50);
        drag(1, 40);
        QCOMPARE(grid.ColWidth(0), 50);
        QCOMPARE(grid.ColWidth(1), 40);
        QCOMPARE(link.Linked(), TClipboardLink::NothingLinked);

        // 44 pixels hold three 7-pixel characters and "...".
        QCOMPARE(CellImage(grid, 0, 2),
                 ExpectedDataCell(QSize(50, grid.DefaultRowHeight()), Qt::black, Qt::white,
                                  "ABC...", TAlign::Left));
        // "12.50" needs 35 pixels and gets 34.
        QCOMPARE(CellImage(grid, 1, 2),
                 ExpectedDataCell(QSize(40, grid.DefaultRowHeight()), Qt::black, Qt::white, "...",
                                  TAlign::Right));
    }

    // A cell too narrow for its text, title, number or time alike, shows the text whole, or
    // "..." in its place (after the leading characters of a symbol or title), or nothing where
    // not even the dots fit: a time cut to "07:2" or a price cut to "12.5" would read as another.
    // At every zoom, and in the old way of painting (texts shaped by the text engine) as well.
    void aNarrowCellShowsItsWholeTextOrAnEllipsis_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("baseline");
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("narrowing");
        const QStringList titles{"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"};
        // Each combination is a row: 2 zooms × 2 ways of painting × 6 columns × title or cell × 4
        // widths = 192.
        for (const int zoom : {100, 150})
            for (const bool baseline : {false, true})
                for (int col = 0; col < titles.size(); ++col)
                    for (const bool header : {false, true})
                        for (const TNarrowing narrowing :
                             {TNarrowing::Whole, TNarrowing::PixelShort, TNarrowing::Ellipsis,
                              TNarrowing::BelowEllipsis})
                            QTest::addRow("%d%%%s, %s %s, %s", zoom, baseline ? " baseline" : "",
                                          qPrintable(titles[col]), header ? "title" : "cell",
                                          NarrowingName(narrowing))
                                << zoom << baseline << col << header << int(narrowing);
    }

    void aNarrowCellShowsItsWholeTextOrAnEllipsis()
    {
        QFETCH(int, zoom);
        QFETCH(bool, baseline);
        QFETCH(int, col);
        QFETCH(bool, header);
        QFETCH(int, narrowing);
        // The switch is not tied to this grid, and QVERIFY and QCOMPARE leave the function at once
        // on failure. The guard turns it off on each way out; otherwise the tests after this one
        // would run with the old painting.
        PaintingBaseline::SetOn(baseline);
        const auto restore = qScopeGuard([] { PaintingBaseline::SetOn(false); });
        TGridHost host(QSize(640, 240));
        TQuickStrikeGrid grid(&host);
        const QFont font = GridZoom::Font(zoom);
        grid.setFont(font);
        grid.resize(host.size());
        grid.SetEntries({Entry("NEW"), Entry("GOOGL", 126, 120, -0.12, "07:27:14")});
        const QStringList titles{"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"};
        const QStringList texts{"GOOGL", "126.00", "6.00", "5.00%", "-0.12", "07:27:14"};
        const QString text = header ? titles[col] : texts[col];
        const QFontMetrics metrics(font);
        // This is the room for the text alone. A data cell adds 3 pixels of padding on either
        // side, hence the 6 below, and a title 4 on either side, hence the 8.
        const int inner = NarrowedWidth(TNarrowing(narrowing), text, metrics);
        // The raised edge of a title takes a pixel more on either side.
        grid.SetColWidth(col, inner + (header ? 8 : 6));
        // Titles and symbols are cut before the dots; numbers and times never.
        const QString shown = ExpectedFit(text, inner, header || col == 0, metrics);
        // Checks the expectation itself before a picture is drawn from it. Besides the case of
        // full width, a short text may still fit into a narrowed cell and must then appear whole;
        // otherwise the result is empty or ends in the dots.
        if (TNarrowing(narrowing) == TNarrowing::Whole || metrics.horizontalAdvance(text) <= inner)
            QCOMPARE(shown, text);
        else
            QVERIFY(shown.isEmpty() || shown.endsWith("..."));
        const QSize size = grid.CellRect(col, header ? 0 : 2).size();
        if (header)
            QCOMPARE(CellImage(grid, col, 0),
                     ExpectedHeaderCell(size, grid.palette(), shown, font));
        else
            QCOMPARE(CellImage(grid, col, 2),
                     ExpectedDataCell(size, Qt::black, Qt::white, shown,
                                      col == 0 || col == 5 ? TAlign::Left : TAlign::Right, font));
    }

    // A column cut by the window's edge shows its text only whole: the part of the cell on
    // screen is what the text must fit.
    void aCellCutByTheWindowsEdgeShowsNoCutText_data()
    {
        QTest::addColumn<int>("hidden"); // pixels of the Time column beyond the window's edge
        QTest::addColumn<QString>("shown");
        // At 7 pixels a character the time takes 56 pixels, and the column 62 with its padding.
        // Hiding 3 costs padding alone, while 4 cuts the last character. With 30 hidden, 32
        // remain, enough for 3 of padding and 21 for the dots; with 50 hidden, 12 remain and not
        // even the dots fit.
        QTest::newRow("all on screen") << 0 << "07:27:14";
        QTest::newRow("the padding hidden") << 3 << "07:27:14";
        QTest::newRow("a pixel of the text hidden") << 4 << "...";
        QTest::newRow("half hidden") << 30 << "...";
        QTest::newRow("only a sliver on screen") << 50 << "";
    }

    void aCellCutByTheWindowsEdgeShowsNoCutText()
    {
        QFETCH(int, hidden);
        QFETCH(QString, shown);
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        // Scroll bars and a frame would take room from the viewport. Without them its width equals
        // the grid's, and the column is cut at exactly the pixel the row asks for.
        grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid.setFrameShape(QFrame::NoFrame);
        grid.SetEntries({Entry("NEW"), Entry("A", NaN, NaN, NaN, "07:27:14")});
        const QFontMetrics metrics(AlertGridFont());
        grid.SetColWidth(5, metrics.horizontalAdvance("07:27:14") + 6);
        const QRect time = grid.CellRect(5, 2);
        // right() + 1 is the first pixel past the column, so subtracting hidden leaves that many
        // of its pixels outside.
        grid.resize(time.right() + 1 - hidden, host.height());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(grid.viewport()->width(), time.right() + 1 - hidden);
        const QImage cell = GridImage(grid).copy(time & grid.viewport()->rect());
        QCOMPARE(cell.width(), time.width() - hidden);
        // The text stands as it would in the part of the cell on screen, 3 pixels in from its
        // left; nothing is drawn against the window's edge.
        QImage expected = ExpectedDataCell(QSize(cell.width() + 3, cell.height()), Qt::black,
                                           Qt::white, shown, TAlign::Left)
                              .copy(0, 0, cell.width(), cell.height());
        QCOMPARE(cell, expected);
    }

    void clicksLinkTheSymbolOfTheRow_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("linked");
        // Four entries fill rows 1 to 4, so row 3 is S2 and row 6 lies below the list.
        QTest::newRow("newest row") << 0 << 1 << int(Qt::LeftButton) << "S0";
        QTest::newRow("third row, any column") << 4 << 3 << int(Qt::LeftButton) << "S2";
        QTest::newRow("header") << 0 << 0 << int(Qt::LeftButton) << QString();
        QTest::newRow("right button") << 0 << 1 << int(Qt::RightButton) << QString();
        QTest::newRow("row below the list") << 0 << 6 << int(Qt::LeftButton) << QString();
    }

    void clicksLinkTheSymbolOfTheRow()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(int, button);
        QFETCH(QString, linked);
        TClipboardLink link;
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        link.Follow(grid);
        grid.SetEntries(Numbered(4));
        QTest::mouseClick(grid.viewport(), Qt::MouseButton(button), {}, CellCentre(grid, col, row));
        // Nothing linked is a value of its own in TClipboardLink; the empty string of a data row
        // is turned into it here.
        QCOMPARE(link.Linked(), linked.isEmpty() ? TClipboardLink::NothingLinked : linked);
    }

    void clickBesideTheLastColumnLinksNothing()
    {
        TClipboardLink link;
        TGridHost host(QSize(600, 200));
        TQuickStrikeGrid grid(&host);
        grid.resize(host.size());
        link.Follow(grid);
        grid.SetEntries(Numbered(2));
        const QRect last = grid.CellRect(5, 1);
        // The point is level with the row of S0 but 20 pixels to the right of the last column, so
        // the height alone would name a valid row. The 600 pixels of the window leave room for it.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          QPoint(last.right() + 20, last.center().y()));
        QCOMPARE(link.Linked(), TClipboardLink::NothingLinked);
    }

    // A feed may hand a list far more often than anyone can read it: the first change is
    // painted at once, later ones at most once per interval, and the last one always.
    void aBurstOfListsRepaintsAtMostOncePerInterval()
    {
        TGridHost host;
        TCountingGrid grid(&host);
        grid.resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        grid.SetEntries(Numbered(1000));
        // The burst starts on a grid at rest, whose next change is painted at once.
        QTRY_VERIFY(grid.RepaintIdle());
        grid.Paints = 0;

        QElapsedTimer burst;
        burst.start();
        // Two lengths in turn, so that no list equals the one before it and could be passed over
        // as unchanged.
        const TQuickStrikeEntries lists[] = {Numbered(1000), Numbered(999)};
        for (int i = 0; i < 200; ++i) {
            grid.SetEntries(lists[i % 2]);
            // Events are handled after each list, so the grid has 200 chances to paint if nothing
            // holds it back.
            QCoreApplication::processEvents();
        }
        const qint64 elapsed = burst.elapsed();
        QVERIFY(grid.Paints >= 1);
        // Allows one paint at the start, one per full interval and one for the remainder: a burst
        // of 3.5 intervals may paint 2 + 3 = 5 times.
        QVERIFY2(grid.Paints <= 2 + elapsed / TOwnerDrawGrid::RepaintIntervalMs,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(grid.Paints).arg(elapsed)));
        const int paintsInBurst = grid.Paints;
        // One paint has to serve both a change the burst may have left pending and this last list,
        // so the count rises by exactly one and must then stay there for two more intervals.
        grid.SetEntries(lists[0]);
        QTRY_COMPARE(grid.Paints, paintsInBurst + 1);
        // No paint must follow, which leaves nothing to wait for but the time it would take.
        QTest::qWait(2 * TOwnerDrawGrid::RepaintIntervalMs);
        QCOMPARE(grid.Paints, paintsInBurst + 1);
    }

    // Windows that change together paint in turns, so that the event loop is never kept from
    // everything else for all their paints at once.
    void gridsThatChangeTogetherPaintInSeparateTurns()
    {
        TGridHost firstHost, secondHost;
        TCountingGrid first(&firstHost), second(&secondHost);
        for (const auto &[host, grid] : {std::pair{&firstHost, &first}, {&secondHost, &second}}) {
            grid->resize(host->size());
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host));
            grid->SetEntries(Numbered(10));
        }
        // A grid at rest paints its next change at once, so resting both first makes their two
        // paints fall due together, which is the case under test.
        QTRY_VERIFY(first.RepaintIdle() && second.RepaintIdle());
        first.Paints = second.Paints = 0;

        first.SetEntries(Numbered(10));
        second.SetEntries(Numbered(10));
        QElapsedTimer waited;
        waited.start();
        // The limit of 5 seconds ends the loop if a grid does not paint; the comparisons after it
        // then fail, and the test does not hang.
        while ((first.Paints == 0 || second.Paints == 0) && waited.elapsed() < 5000) {
            // The sum over both grids is taken around a single processEvents() call: one of them
            // at most may paint in it, and the other has to wait for a further call.
            const int before = first.Paints + second.Paints;
            QCoreApplication::processEvents();
            QVERIFY(first.Paints + second.Paints - before <= 1);
        }
        QCOMPARE(first.Paints, 1);
        QCOMPARE(second.Paints, 1);
    }

    void setEntriesOnlyMarksForRepaintAndPaintsVisibleCells()
    {
        TGridHost host;
        TCountingGrid grid(&host);
        grid.resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        grid.SetEntries(Numbered(100));
        // The scroll range follows the row count with the next paint.
        QTRY_VERIFY(grid.verticalScrollBar()->maximum() >= 5);
        grid.verticalScrollBar()->setValue(5);
        QCoreApplication::processEvents();
        // Scrolling causes painting of its own, which the call above has handled, so what is
        // counted from here on comes from SetEntries.
        grid.DrawnCells = 0;

        grid.SetEntries(Numbered(1000));
        // No cell is drawn before the event loop runs, yet the row count is already the new one:
        // 1000 entries and the header.
        QCOMPARE(grid.DrawnCells, 0);
        QCOMPARE(grid.RowCount(), 1001);
        QTRY_VERIFY(grid.DrawnCells > 0);
        // The rows that fit, plus one that may be partly visible. The bound depends on the
        // window's height and not on the 1000 entries, so drawing the rows out of sight would
        // exceed it.
        const int visibleRows = grid.viewport()->height() / grid.DefaultRowHeight() + 1;
        QVERIFY2(grid.DrawnCells <= visibleRows * grid.ColCount(),
                 qPrintable(QString::number(grid.DrawnCells)));
        // The scroll position survives a new list, and row 6 is the sixth entry.
        QCOMPARE(grid.verticalScrollBar()->value(), 5);
        // The header keeps row 0 in place, so with 5 rows scrolled away the top one is row 6. Its
        // entry has index 5, hence "S5" from the click below.
        QCOMPARE(grid.TopRow(), 6);
        TClipboardLink link;
        link.Follow(grid);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, 0, grid.TopRow()));
        QCOMPARE(link.Linked(), QString("S5"));
    }

    void gridKeepsItsOwnCopy()
    {
        TGridHost host;
        TQuickStrikeGrid grid(&host);
        TQuickStrikeEntries list = Numbered(3);
        grid.SetEntries(list);
        // If the grid shared the caller's list, it would now hold 4 entries with LATER in front.
        list.PushFront(Entry("LATER"));
        QCOMPARE(grid.Entries().size(), 3);
        QCOMPARE(grid.Entries()[0].Symbol, std::string("S0"));
    }
};

QTEST_MAIN(tst_QuickStrikeGrid)
#include "tst_QuickStrikeGrid.moc"
