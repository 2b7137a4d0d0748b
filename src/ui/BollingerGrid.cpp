/*
 * Shows a list of Bollinger entries in four columns under a fixed title row. SetEntries takes the
 * list and sets the row count; DrawCell and SymbolAt then find the entry for a grid row at row -
 * 1. Both check the bounds, because an empty list still leaves one blank row.
 */
#include "BollingerGrid.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace {

const std::array<std::string, 4> Titles = {"Symbol", "Last", "Chg", "BBand"};

} // namespace

TBollingerGrid::TBollingerGrid(QWidget *owner) : TOwnerDrawGrid(owner), m_painter(font())
{
    SetColCount(4);
    SetRowCount(2);
    SetColSizing(true);
    if (owner)
        FitToFont();
}

void TBollingerGrid::FitToFont()
{
    // The painter is made from a font, so a changed font needs a new one.
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    const char *samples[] = {"Symbol", "100.00", "-1.93", "-13.3%"};
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(samples[col]));
}

void TBollingerGrid::SetEntries(const TBollingerEntries &List)
{
    FEntries = List;
    // Three entries make four rows; none make two, the titles and a blank row.
    SetRowCount(std::max(1, FEntries.size()) + 1);
}

QColor TBollingerGrid::SignColor(double value)
{
    if (value > 0)
        return QColor(0, 128, 0);
    if (value < 0)
        return QColor(255, 0, 0);
    // Zero ends here, and DrawCell passes 0 to get this colour for the symbol.
    return Qt::white;
}

void TBollingerGrid::DrawCell(QPainter &canvas, int ACol, int ARow, const QRect &Rect,
                              TGridDrawState State)
{
    const QRect inner = m_painter.BeginCell(canvas, Rect, State.Fixed ? FixedColor() : Color(),
                                            State.Fixed, palette());
    if (State.Fixed) {
        m_painter.DrawFitted(canvas, inner, ACol < int(Titles.size()) ? Titles[ACol] : "",
                             Qt::black, TGridCellPainter::Centred);
        return;
    }
    if (ARow - 1 < 0 || ARow - 1 >= FEntries.size())
        return;
    const TBollingerEntry &E = FEntries[ARow - 1];
    switch (ACol) {
    case 0:
        m_painter.DrawFitted(canvas, inner, E.Symbol, SignColor(0), TGridCellPainter::Left);
        break;
    case 1:
        // NaN means there is no value, and the cell stays blank.
        if (!std::isnan(E.Last))
            m_painter.DrawNumber(canvas, inner, E.Last, SignColor(E.Last));
        break;
    case 2:
        // The change needs both prices: a Last of 10.50 against a PrevClose of 11.00 draws -0.50
        // in red.
        if (!std::isnan(E.Last) && !std::isnan(E.PrevClose)) {
            const double change = E.Last - E.PrevClose;
            m_painter.DrawNumber(canvas, inner, change, SignColor(change));
        }
        break;
    case 3:
        if (!std::isnan(E.DistFromBB))
            m_painter.DrawNumber(canvas, inner, E.DistFromBB, SignColor(E.DistFromBB));
        break;
    }
}

const std::string *TBollingerGrid::SymbolAt(int, int row) const
{
    // The pointer leads into the held list, so use it before the next SetEntries.
    return row - 1 >= 0 && row - 1 < FEntries.size() ? &FEntries[row - 1].Symbol : nullptr;
}
