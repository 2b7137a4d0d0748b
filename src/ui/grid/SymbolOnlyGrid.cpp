#include "ui/grid/SymbolOnlyGrid.h"

#include <QPainter>
#include <QWheelEvent>

TSymbolOnlyGrid::TSymbolOnlyGrid(QWidget *owner) : TOwnerDrawGrid(owner), m_painter(font())
{
    // The ring must always be on screen whole.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetColCount(6);
    SetRowCount(2);
    if (owner)
        FitToFont();
}

void TSymbolOnlyGrid::FitToFont()
{
    m_painter = TGridCellPainter(font());
    SizeRowsToFont();
    SetDefaultColWidth(SampleColWidth("Symbol"));
    FitToSize(true);
}

void TSymbolOnlyGrid::ReplaceEntries(const TQuickStrikeEntries &list)
{
    m_entries = list;
    m_fitted = true;
    FitToSize(true);
}

void TSymbolOnlyGrid::FitToSize(bool force)
{
    const int oldCols = ColCount();
    const int oldRows = RowCount();
    SetColCount(std::max(FixedCols + 1, width() / DefaultColWidth()));
    SetRowCount(std::max(FixedRows + 1, height() / DefaultRowHeight()));
    if (force || ColCount() != oldCols || RowCount() != oldRows) {
        m_newestCell = std::min(m_entries.size(), Capacity()) - 1;
        viewport()->update();
    }
}

void TSymbolOnlyGrid::CellToEntry(int aCol, int aRow, int &index, bool &shows) const
{
    const int capacity = Capacity();
    const int position = aCol * (RowCount() - FixedRows) + (aRow - FixedRows);
    index = m_newestCell - position;
    if (index < 0)
        index += capacity;
    shows = aRow >= FixedRows && index >= 0 && index < m_entries.size();
}

void TSymbolOnlyGrid::SetEntries(const TQuickStrikeEntries &list)
{
    if (list.empty()) {
        m_entries.Clear();
        FitToSize(true);
        return;
    }
    if (!m_fitted) {
        FitToSize(true);
        m_fitted = true;
    }
    const int added = list.AddedSince(m_entries);
    m_entries = list;
    const int previous = m_newestCell;
    m_newestCell = (m_newestCell + 1) % Capacity();
    // Until the wall is full its entries sit from the first cell on, newest last; a list that
    // lost entries at its old end (a filtered one) is packed again, with no empty band.
    if (m_entries.size() < Capacity() && m_newestCell != m_entries.size() - 1) {
        m_newestCell = m_entries.size() - 1;
        RepaintSoon();
        return;
    }
    if (added != 1 || previous < 0) {
        RepaintSoon();
        return;
    }
    // Every other cell keeps its symbol: only the new newest and the one before it change.
    const int dataRows = RowCount() - FixedRows;
    RepaintCellSoon(previous / dataRows, FixedRows + previous % dataRows);
    RepaintCellSoon(m_newestCell / dataRows, FixedRows + m_newestCell % dataRows);
}

void TSymbolOnlyGrid::SetTextColor(const QColor &color)
{
    m_textColor = color;
    viewport()->update();
}

void TSymbolOnlyGrid::DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                               TGridDrawState state)
{
    int index = 0;
    bool shows = false;
    CellToEntry(aCol, aRow, index, shows);
    QColor background = state.Fixed ? FixedColor() : Color();
    QColor text = state.Fixed ? QColor(Qt::black) : m_textColor;
    if (shows && index == 0)
        std::swap(background, text);
    const QRect inner = m_painter.BeginCell(canvas, rect, background, state.Fixed, palette(),
                                            state.Ground, state.Shown);
    if (state.Fixed)
        m_painter.DrawFitted(canvas, inner, "Symbol", text, TGridCellPainter::Centred);
    else if (shows)
        m_painter.DrawFitted(canvas, inner, m_entries[index].Symbol, text, TGridCellPainter::Left);
}

const std::string *TSymbolOnlyGrid::SymbolAt(int col, int row) const
{
    int index = 0;
    bool shows = false;
    CellToEntry(col, row, index, shows);
    return shows ? &m_entries[index].Symbol : nullptr;
}

void TSymbolOnlyGrid::resizeEvent(QResizeEvent *event)
{
    TOwnerDrawGrid::resizeEvent(event);
    FitToSize(false);
}

void TSymbolOnlyGrid::wheelEvent(QWheelEvent *event)
{
    // A cut-off last row must not let the wheel shift the ring.
    event->ignore();
}
