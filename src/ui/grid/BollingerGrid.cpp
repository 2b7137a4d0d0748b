#include "ui/grid/BollingerGrid.h"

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
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    const char *samples[] = {"Symbol", "100.00", "-1.93", "-13.3%"};
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(samples[col]));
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
    if (value > 0)
        return QColor(0, 128, 0);
    if (value < 0)
        return QColor(255, 0, 0);
    return Qt::white;
}

void TBollingerGrid::DrawCell(QPainter &canvas, int ACol, int ARow, const QRect &Rect,
                              TGridDrawState State)
{
    const QRect inner = m_painter.BeginCell(canvas, Rect, State.Fixed ? FixedColor() : Color(),
                                            State.Fixed, palette(), State.Ground, State.Shown);
    if (State.Fixed) {
        m_painter.DrawFitted(canvas, inner, ACol < int(Titles.size()) ? Titles[ACol] : "",
                             Qt::black, TGridCellPainter::Centred);
        return;
    }
    if (ARow - 1 < 0 || ARow - 1 >= m_entries.size())
        return;
    const TBollingerEntry &E = m_entries[ARow - 1];
    switch (ACol) {
    case 0:
        m_painter.DrawFitted(canvas, inner, E.Symbol, SignColor(0), TGridCellPainter::Left);
        break;
    case 1:
        if (!std::isnan(E.Last))
            m_painter.DrawNumber(canvas, inner, E.Last, SignColor(E.Last));
        break;
    case 2:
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
    return row - 1 >= 0 && row - 1 < m_entries.size() ? &m_entries[row - 1].Symbol : nullptr;
}
