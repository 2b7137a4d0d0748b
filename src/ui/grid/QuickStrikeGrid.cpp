#include "ui/grid/QuickStrikeGrid.h"

#include <QPainter>

#include <array>
#include <cmath>

namespace {

const std::array<std::string, 6> Titles = {"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"};

} // namespace

TQuickStrikeGrid::TQuickStrikeGrid(QWidget *owner) : TOwnerDrawGrid(owner), m_painter(font())
{
    SetColCount(6);
    SetRowCount(2);
    SetColSizing(true);
    if (owner)
        FitToFont();
}

void TQuickStrikeGrid::FitToFont()
{
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    const char *samples[] = {"Symbol", "100.00", "-1.93", "-13.3%", "-0.12", "00:00:00"};
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(samples[col]));
}

void TQuickStrikeGrid::SetEntries(const TQuickStrikeEntries &List)
{
    const int added = List.AddedSince(m_entries);
    const bool same = List.SharesStorageWith(m_entries);
    m_entries = List;
    if (added < 0 || (added == 0 && !same)) {
        SetRowCount(std::max(1, m_entries.size()) + 1);
        return;
    }
    ResizeRows(std::max(1, m_entries.size()) + 1);
    // The new rows come in at the top, and the newest before them is no longer inverted.
    InsertRowsAtTopSoon(added);
    if (added > 0)
        RepaintRowSoon(FixedRows + added);
}

void TQuickStrikeGrid::SetTextColor(const QColor &color)
{
    m_textColor = color;
    viewport()->update();
}

void TQuickStrikeGrid::DrawCell(QPainter &canvas, int ACol, int ARow, const QRect &Rect,
                                TGridDrawState State)
{
    const bool showsEntry = ARow - 1 >= 0 && ARow - 1 < m_entries.size();
    QColor background = State.Fixed ? FixedColor() : Color();
    QColor text = State.Fixed ? QColor(Qt::black) : m_textColor;
    if (showsEntry && ARow == 1)
        std::swap(background, text);
    const QRect inner = m_painter.BeginCell(canvas, Rect, background, State.Fixed, palette(),
                                            State.Ground, State.Shown);

    if (State.Fixed) {
        m_painter.DrawFitted(canvas, inner, ACol < int(Titles.size()) ? Titles[ACol] : "", text,
                             TGridCellPainter::Centred);
        return;
    }
    if (!showsEntry)
        return;
    const TQuickStrikeEntry &E = m_entries[ARow - 1];
    const bool hasChange = !std::isnan(E.Last) && !std::isnan(E.PrevClose);
    switch (ACol) {
    case 0:
        m_painter.DrawFitted(canvas, inner, E.Symbol, text, TGridCellPainter::Left);
        break;
    case 1:
        if (!std::isnan(E.Last))
            m_painter.DrawNumber(canvas, inner, E.Last, text);
        break;
    case 2:
        if (hasChange)
            m_painter.DrawNumber(canvas, inner, E.Last - E.PrevClose, text);
        break;
    case 3:
        if (hasChange && E.PrevClose != 0)
            m_painter.DrawNumber(canvas, inner, (E.Last - E.PrevClose) / E.PrevClose * 100, text,
                                 true);
        break;
    case 4:
        if (!std::isnan(E.SmaDivergence))
            m_painter.DrawNumber(canvas, inner, E.SmaDivergence, text);
        break;
    case 5:
        m_painter.DrawClipped(canvas, inner, E.Time, text);
        break;
    }
}

const std::string *TQuickStrikeGrid::SymbolAt(int, int row) const
{
    return row - 1 >= 0 && row - 1 < m_entries.size() ? &m_entries[row - 1].Symbol : nullptr;
}
