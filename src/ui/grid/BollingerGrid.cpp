#include "ui/grid/BollingerGrid.h"

#include "ui/grid/AlertCells.h"

#include <QPainter>

#include <cmath>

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
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(AlertCells::BollingerSamples[std::size_t(col)]));
}

namespace {

bool SameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Whether the row shows the same texts in the same colours for both.
bool SameRow(const TBollingerEntries &a, const TBollingerEntries &b, int index)
{
    const bool inA = index < a.size(), inB = index < b.size();
    if (!inA || !inB)
        return inA == inB;
    const TBollingerEntry &x = a[index];
    const TBollingerEntry &y = b[index];
    return x.Symbol == y.Symbol && SameNumber(x.Last, y.Last) &&
           SameNumber(x.PrevClose, y.PrevClose) && SameNumber(x.DistFromBB, y.DistFromBB);
}

} // namespace

void TBollingerGrid::SetEntries(const TBollingerEntries &List)
{
    // The sorted list moves a symbol to its new place: only the rows on screen whose entry
    // changed are repainted.
    const int visibleRows = viewport()->height() / std::max(DefaultRowHeight(), 1) + 1;
    for (int row = TopRow(); row < TopRow() + visibleRows; ++row)
        if (!SameRow(m_entries, List, row - FixedRows))
            RepaintRowSoon(row);
    m_entries = List;
    ResizeRows(std::max(1, m_entries.size()) + 1);
}

QColor TBollingerGrid::SignColor(double value)
{
    return AlertCells::SignColor(value);
}

void TBollingerGrid::DrawCell(QPainter &canvas, int ACol, int ARow, const QRect &Rect,
                              TGridDrawState State)
{
    const QRect inner = m_painter.BeginCell(canvas, Rect, State.Fixed ? FixedColor() : Color(),
                                            State.Fixed, palette(), State.Ground, State.Shown);
    if (State.Fixed) {
        m_painter.DrawFitted(canvas, inner,
                             ACol < int(AlertCells::BollingerTitles.size())
                                 ? AlertCells::BollingerTitles[std::size_t(ACol)]
                                 : std::string(),
                             Qt::black, TGridCellPainter::Centred);
        return;
    }
    if (ARow - 1 < 0 || ARow - 1 >= m_entries.size())
        return;
    AlertCells::DrawBollinger(m_painter, canvas, inner, ACol, m_entries[ARow - 1]);
}

const std::string *TBollingerGrid::SymbolAt(int, int row) const
{
    return row - 1 >= 0 && row - 1 < m_entries.size() ? &m_entries[row - 1].Symbol : nullptr;
}
