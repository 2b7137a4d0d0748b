#include "ui/grid/SymbolOnlyGrid.h"

#include "ui/grid/AlertCells.h"

#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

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
        // Laid anew, the cells show other entries.
        FollowSelection(0, -1);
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

void TSymbolOnlyGrid::KeepSelectedEntry(const std::optional<TQuickStrikeEntry> &entry,
                                        int indexBefore)
{
    if (!HasSelection())
        return;
    // Still there, and older now; the newest in its cell, or another entry, ends the selection.
    int index = -1;
    bool shows = false;
    CellToEntry(SelectedCell().x(), SelectedCell().y(), index, shows);
    if (!entry || !shows || index < indexBefore ||
        !AlertCells::SameQuickStrikeEntry(m_entries[index], *entry))
        FollowSelection(0, -1);
}

bool TSymbolOnlyGrid::StepSelection(int key, int &col, int &row) const
{
    const int dataRows = RowCount() - FixedRows;
    const int last = std::min(m_entries.size(), Capacity()) - 1;
    if (last < 0 || dataRows <= 0)
        return false;
    // The wall is read down its columns, as the ring fills it; the first key picks the newest.
    const bool none = row < FixedRows;
    const int position = none ? m_newestCell : col * dataRows + (row - FixedRows);
    int target = position;
    switch (key) {
    case Qt::Key_Up:
        target = none ? position : position - 1;
        break;
    case Qt::Key_Down:
        target = none ? position : position + 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        target = none ? position : position - dataRows;
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        target = none ? position : position + dataRows;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = last;
        break;
    default:
        return false;
    }
    target = std::clamp(target, 0, last);
    col = target / dataRows;
    row = FixedRows + target % dataRows;
    return true;
}

void TSymbolOnlyGrid::SetEntries(const TQuickStrikeEntries &list, int moves)
{
    if (list.empty()) {
        FollowSelection(0, -1);
        m_entries.Clear();
        FitToSize(true);
        return;
    }
    if (!m_fitted) {
        FitToSize(true);
        m_fitted = true;
    }
    // The entry in the selected cell, which keeps its cell while the ring moves on.
    const QPoint selected = SelectedCell();
    std::optional<TQuickStrikeEntry> selectedEntry;
    int selectedIndex = -1;
    if (HasSelection()) {
        bool shows = false;
        CellToEntry(selected.x(), selected.y(), selectedIndex, shows);
        if (shows)
            selectedEntry = m_entries[selectedIndex];
    }
    const int added = list.AddedSince(m_entries);
    m_entries = list;
    const int previous = m_newestCell;
    m_newestCell = (m_newestCell + std::max(moves, 1)) % Capacity();
    // Until the wall is full its entries sit from the first cell on, newest last; a list that
    // lost entries at its old end (a filtered one) is packed again, with no empty band.
    if (m_entries.size() < Capacity() && m_newestCell != m_entries.size() - 1) {
        m_newestCell = m_entries.size() - 1;
        KeepSelectedEntry(selectedEntry, selectedIndex);
        RepaintSoon();
        return;
    }
    KeepSelectedEntry(selectedEntry, selectedIndex);
    if (added != 1 || moves != 1 || previous < 0) {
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
