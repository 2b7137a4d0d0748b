/*
 * Compares the cells a TBollingerGrid paints, pixel by pixel, with cells drawn by the test
 * helpers. Each test makes a host and a grid inside it, hands over a list with SetEntries and then
 * looks at row 0 for the titles and row 1 onward for the entries. Along the way it checks column
 * widths, colours by sign, what a column too narrow for its text shows, and which symbol a click
 * links.
 */
#include "GridTestSupport.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/PaintingBaseline.h"

#include <QScopeGuard>

namespace {

// Numbers above zero are green and those below are red; zero and the symbol are white.
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);

TBollingerEntry Entry(const std::string &symbol, double last, double prevClose, double dist)
{
    // The last member is left at its default, as the tests here do not depend on it.
    return {symbol, last, prevClose, dist, {}};
}

} // namespace

class tst_BollingerGrid : public QObject
{
    Q_OBJECT

    TIsolatedSettings m_settings;

private slots:
    void hasFourColumnsUnderTheirTitles()
    {
        TGridHost host;
        TBollingerGrid grid(&host);
        grid.resize(host.size());
        // Even an empty list leaves two rows: the titles and one blank row.
        grid.SetEntries({});
        QCOMPARE(grid.ColCount(), 4);
        QCOMPARE(grid.RowCount(), 2);
        const QStringList titles{"Symbol", "Last", "Chg", "BBand"};
        // The texts the column widths are measured from. Each column is as wide as its sample in
        // the grid's font plus 16 pixels, so a changed font or sample moves the widths.
        const QStringList samples{"Symbol", "100.00", "-1.93", "-13.3%"};
        for (int col = 0; col < titles.size(); ++col) {
            QCOMPARE(grid.ColWidth(col),
                     QFontMetrics(AlertGridFont()).horizontalAdvance(samples[col]) + 16);
            QCOMPARE(CellImage(grid, col, 0),
                     ExpectedHeaderCell(grid.CellRect(col, 0).size(), grid.palette(), titles[col]));
            // A single colour in the whole cell means that nothing is written in the blank row.
            QCOMPARE(Colours(CellImage(grid, col, 1)), QSet<QRgb>{qRgb(0, 0, 0)});
        }
    }

    void numbersAreColouredByTheirSign_data()
    {
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("prevClose");
        QTest::addColumn<double>("dist");
        QTest::addColumn<QStringList>("texts"); // columns 1 to 3
        QTest::addColumn<QList<QColor>>("colours");
        // The change is last minus previous close: 20.0 - 20.5 = -0.50, red. The price itself is
        // green because it is above zero, whatever the change.
        QTest::newRow("price up, below the band")
            << 20.0 << 20.5 << -0.75 << QStringList{"20.00", "-0.50", "-0.75"}
            << QList<QColor>{Green, Red, Red};
        // Zero counts as a value: it is written as 0.00 in white, unlike a missing number, which
        // leaves the cell empty.
        QTest::newRow("no change, on the band")
            << 12.0 << 12.0 << 0.0 << QStringList{"12.00", "0.00", "0.00"}
            << QList<QColor>{Green, White, White};
        QTest::newRow("change up, above the band")
            << 12.5 << 12.0 << 3.25 << QStringList{"12.50", "0.50", "3.25"}
            << QList<QColor>{Green, Green, Green};
        // A previous close that is NaN makes the change NaN too, and both cells stay blank. With
        // no text drawn, the white given for them has no effect.
        QTest::newRow("no distance") << 1.0 << NaN << NaN << QStringList{"1.00", "", ""}
                                     << QList<QColor>{Green, White, White};
    }

    void numbersAreColouredByTheirSign()
    {
        QFETCH(double, last);
        QFETCH(double, prevClose);
        QFETCH(double, dist);
        QFETCH(QStringList, texts);
        QFETCH(QList<QColor>, colours);
        TGridHost host;
        TBollingerGrid grid(&host);
        grid.resize(host.size());
        grid.SetEntries({Entry("SYM", last, prevClose, dist)});
        // The first row is not highlighted, and the symbol is always white.
        QCOMPARE(CellImage(grid, 0, 1), ExpectedDataCell(grid.CellRect(0, 1).size(), Qt::black,
                                                         White, "SYM", TAlign::Left));
        // The expected texts and colours begin at column 1, hence col - 1. Numbers are aligned
        // right, the symbol left.
        for (int col = 1; col <= 3; ++col)
            QCOMPARE(CellImage(grid, col, 1),
                     ExpectedDataCell(grid.CellRect(col, 1).size(), Qt::black, colours[col - 1],
                                      texts[col - 1], TAlign::Right));
    }

    // A column too narrow for its text shows it whole or "..." (a symbol or title after its
    // leading characters), never a cut number, in its sign's colour; nothing where even the
    // dots do not fit. In the old way of painting as well.
    void aNarrowCellShowsItsWholeTextOrAnEllipsis_data()
    {
        QTest::addColumn<bool>("baseline");
        QTest::addColumn<int>("col");
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("narrowing");
        const QStringList titles{"Symbol", "Last", "Chg", "BBand"};
        // Two ways of painting, four columns, title or cell, and four widths make 2 x 4 x 2 x 4 =
        // 64 rows, each with a name of its own so that a failure tells which case it was.
        for (const bool baseline : {false, true})
            for (int col = 0; col < titles.size(); ++col)
                for (const bool header : {false, true})
                    for (const TNarrowing narrowing :
                         {TNarrowing::Whole, TNarrowing::PixelShort, TNarrowing::Ellipsis,
                          TNarrowing::BelowEllipsis})
                        QTest::addRow("%s%s %s, %s", baseline ? "baseline, " : "",
                                      qPrintable(titles[col]), header ? "title" : "cell",
                                      NarrowingName(narrowing))
                            << baseline << col << header << int(narrowing);
    }

    void aNarrowCellShowsItsWholeTextOrAnEllipsis()
    {
        QFETCH(bool, baseline);
        QFETCH(int, col);
        QFETCH(bool, header);
        QFETCH(int, narrowing);
        PaintingBaseline::SetOn(baseline);
        // The way of painting is a switch outside the grid that would stay on for later tests. A
        // failed QCOMPARE returns from the function at once, so only a scope guard is sure to turn
        // it off again.
        const auto restore = qScopeGuard([] { PaintingBaseline::SetOn(false); });
        TGridHost host;
        TBollingerGrid grid(&host);
        grid.resize(host.size());
        // Gives a change of 126 - 120 = 6.00, so the four columns cover white, green and red text.
        grid.SetEntries({Entry("GOOGL", 126, 120, -1.5)});
        const QStringList titles{"Symbol", "Last", "Chg", "BBand"};
        const QStringList texts{"GOOGL", "126.00", "6.00", "-1.50"};
        const QList<QColor> colours{White, Green, Green, Red};
        const QString text = header ? titles[col] : texts[col];
        const QFontMetrics metrics(AlertGridFont());
        // The width left for the text itself, chosen from the text's own measurements for the case
        // at hand.
        const int inner = NarrowedWidth(TNarrowing(narrowing), text, metrics);
        // The column is set wider than the text space by the cell's padding, 8 pixels for a title
        // and 6 for an entry. If the padding in the grid changes, these must change with it, or
        // the one-pixel cases no longer test the edge.
        grid.SetColWidth(col, inner + (header ? 8 : 6));
        // Titles and the symbol column may keep their leading characters before the dots. The
        // other cells hold numbers, which must show whole or not at all, since a cut number would
        // read as a different one.
        const QString shown = ExpectedFit(text, inner, header || col == 0, metrics);
        // Read after the column was narrowed, so that the expected picture has the new size.
        const QSize size = grid.CellRect(col, header ? 0 : 1).size();
        if (header)
            QCOMPARE(CellImage(grid, col, 0), ExpectedHeaderCell(size, grid.palette(), shown));
        else
            QCOMPARE(CellImage(grid, col, 1),
                     ExpectedDataCell(size, Qt::black, colours[col], shown,
                                      col == 0 ? TAlign::Left : TAlign::Right));
    }

    void rowsFollowTheListOrder()
    {
        TGridHost host;
        TBollingerGrid grid(&host);
        grid.resize(host.size());
        grid.SetEntries({Entry("C", 1, 1, -4), Entry("B", 1, 1, 3), Entry("A", 1, 1, 2)});
        QCOMPARE(grid.RowCount(), 4);
        const QStringList symbols{"C", "B", "A"};
        // Row 0 holds the titles, so entry 0 of the list belongs in row 1.
        for (int row = 1; row <= 3; ++row)
            QCOMPARE(CellImage(grid, 0, row),
                     ExpectedDataCell(grid.CellRect(0, row).size(), Qt::black, White,
                                      symbols[row - 1], TAlign::Left));
    }

    void clicksLinkTheRowsSymbol_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("linked");
        QTest::newRow("symbol cell") << 0 << 2 << "B";
        QTest::newRow("distance cell of the same row") << 3 << 2 << "B";
        QTest::newRow("first row") << 1 << 1 << "C";
        // The null string stands for a click that must link nothing, as the title row has no entry
        // behind it.
        QTest::newRow("header") << 3 << 0 << QString();
    }

    void clicksLinkTheRowsSymbol()
    {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(QString, linked);
        TClipboardLink link;
        TGridHost host;
        TBollingerGrid grid(&host);
        grid.resize(host.size());
        // Has to be in place before the click, or the link would go unnoticed.
        link.Follow(grid);
        // Row 2 is the second entry, so a click in any of its columns links B.
        grid.SetEntries({Entry("C", 1, 1, -4), Entry("B", 1, 1, 3)});
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, CellCentre(grid, col, row));
        // An empty expectation is turned into the helper's own mark for no link, so that a click
        // on the titles is checked too and not just skipped.
        QCOMPARE(link.Linked(), linked.isEmpty() ? TClipboardLink::NothingLinked : linked);
    }
};

QTEST_MAIN(tst_BollingerGrid)
#include "tst_BollingerGrid.moc"
