/*
 * Keeps a copy of the latest entries and draws them as rows below a header. SetEntries compares
 * the new list with the held one, asks for a repaint of the visible rows that differ, then
 * replaces the list and adjusts the row count and selection. DrawCell and SymbolAt read the same
 * copy, with row 1 showing entry 0.
 */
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
    // The painter caches glyphs measured in one font, so a changed font needs a new painter.
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(AlertCells::BollingerSamples[std::size_t(col)]));
}

namespace {

// Whether the row shows the same texts in the same colours for both.
bool SameRow(const TBollingerEntries &a, const TBollingerEntries &b, int index)
{
    const bool inA = index < a.size(), inB = index < b.size();
    // A row beyond the end of both lists is unchanged; one present in a single list has appeared
    // or gone.
    if (!inA || !inB)
        return inA == inB;
    const TBollingerEntry &x = a[index];
    const TBollingerEntry &y = b[index];
    return x.Symbol == y.Symbol && AlertCells::SameNumber(x.Last, y.Last) &&
           AlertCells::SameNumber(x.PrevClose, y.PrevClose) &&
           AlertCells::SameNumber(x.DistFromBB, y.DistFromBB);
}

} // namespace

void TBollingerGrid::SetEntries(const TBollingerEntries &list)
{
    // The sorted list moves a symbol to its new place: only the rows on screen whose entry
    // changed are repainted.
    const int visibleRows = viewport()->height() / std::max(DefaultRowHeight(), 1) + 1;
    // Compares with the old entries, so this must run before m_entries is replaced.
    for (int row = TopRow(); row < TopRow() + visibleRows; ++row)
        if (!SameRow(m_entries, list, row - FixedRows))
            RepaintRowSoon(row);
    // The selection follows its symbol to its new place, and goes with it.
    int selected = -1;
    if (const int index = SelectedCell().y() - FixedRows;
        HasSelection() && index >= 0 && index < m_entries.size()) {
        const std::string &symbol = m_entries[index].Symbol;
        int at = 0;
        for (const TBollingerEntry &entry : list) {
            if (entry.Symbol == symbol) {
                selected = at;
                break;
            }
            ++at;
        }
    }
    m_entries = list;
    // An empty list keeps one blank row under the header: 0 entries give 2 rows, 5 give 6. The
    // rows are resized first so that the selection's new row exists.
    ResizeRows(std::max(1, m_entries.size()) + 1);
    FollowSelection(0, FixedRows + selected);
}

QColor TBollingerGrid::SignColor(double value)
{
    return AlertCells::SignColor(value);
}

void TBollingerGrid::DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                              TGridDrawState state)
{
    const QRect inner = m_painter.BeginCell(canvas, rect, state.Fixed ? FixedColor() : Color(),
                                            state.Fixed, palette(), state.Ground, state.Shown);
    if (state.Fixed) {
        m_painter.DrawFitted(canvas, inner,
                             aCol < int(AlertCells::BollingerTitles.size())
                                 ? AlertCells::BollingerTitles[std::size_t(aCol)]
                                 : std::string(),
                             Qt::black, TGridCellPainter::Centred);
        return;
    }
    // The blank row of an empty list ends here, after BeginCell has dealt with its background.
    if (aRow - 1 < 0 || aRow - 1 >= m_entries.size())
        return;
    AlertCells::DrawBollinger(m_painter, canvas, inner, aCol, m_entries[aRow - 1]);
}

const std::string *TBollingerGrid::SymbolAt(int, int row) const
{
    // Points into m_entries, so the result must not be kept across a SetEntries call.
    return row - 1 >= 0 && row - 1 < m_entries.size() ? &m_entries[row - 1].Symbol : nullptr;
}
