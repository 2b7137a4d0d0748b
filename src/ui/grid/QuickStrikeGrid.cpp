/*
 * Shows a list of alerts as rows under a fixed header, entry 0 in row 1. SetEntries compares the
 * new list with the one shown, then either repaints everything or shifts the rows down and paints
 * the few that changed, and moves the selection along with its entry. The base class later calls
 * DrawCell, which reads the stored list, and SymbolAt for clicks.
 */
#include "ui/grid/QuickStrikeGrid.h"

#include "ui/grid/AlertCells.h"

#include <QPainter>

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
    for (int col = 0; col < ColCount(); ++col)
        SetColWidth(col, SampleColWidth(AlertCells::QuickStrikeSamples[std::size_t(col)]));
}

// With a known count the place is computed, then checked: entry 2 after 3 additions must be at
// index 5, or it counts as gone.
int TQuickStrikeGrid::FollowedEntry(const TQuickStrikeEntries &list, int added) const
{
    const int index = SelectedCell().y() - FixedRows;
    if (index < 0 || index >= m_entries.size())
        return -1;
    const TQuickStrikeEntry &selected = m_entries[index];
    if (added >= 0)
        return index + added < list.size() &&
                       AlertCells::SameQuickStrikeEntry(list[index + added], selected)
                   ? index + added
                   : -1;
    // A list that moved to new storage is no later state of this one by its storage; newer
    // entries only push the selected one down, so it is the first like it from its old place.
    for (int at = index; at < list.size(); ++at)
        if (AlertCells::SameQuickStrikeEntry(list[at], selected))
            return at;
    return -1;
}

void TQuickStrikeGrid::SetEntries(const TQuickStrikeEntries &list)
{
    // The comparison and the search for the selected entry both read the old list, so they must
    // come before the assignment.
    const int added = list.AddedSince(m_entries);
    const bool same = list.SharesStorageWith(m_entries);
    const int selected = HasSelection() ? FollowedEntry(list, added) : -1;
    m_entries = list;
    if (added < 0 || (added == 0 && !same)) {
        SetRowCount(std::max(1, m_entries.size()) + 1);
    } else {
        ResizeRows(std::max(1, m_entries.size()) + 1);
        // The new rows come in at the top, and the newest before them is no longer inverted.
        InsertRowsAtTopSoon(added);
        // After 3 additions the new rows are 1 to 3 and the former newest is in row 4.
        if (added > 0)
            RepaintRowSoon(FixedRows + added);
    }
    // Not found is -1, which gives row 0, the header, and so ends the selection.
    FollowSelection(0, FixedRows + selected);
}

void TQuickStrikeGrid::SetTextColor(const QColor &color)
{
    m_textColor = color;
    viewport()->update();
}

void TQuickStrikeGrid::DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                                TGridDrawState state)
{
    const bool showsEntry = aRow - 1 >= 0 && aRow - 1 < m_entries.size();
    QColor background = state.Fixed ? FixedColor() : Color();
    QColor text = state.Fixed ? QColor(Qt::black) : m_textColor;
    if (showsEntry && aRow == 1)
        std::swap(background, text);
    const QRect inner = m_painter.BeginCell(canvas, rect, background, state.Fixed, palette(),
                                            state.Ground, state.Shown);

    if (state.Fixed) {
        m_painter.DrawFitted(canvas, inner,
                             aCol < int(AlertCells::QuickStrikeTitles.size())
                                 ? AlertCells::QuickStrikeTitles[std::size_t(aCol)]
                                 : std::string(),
                             text, TGridCellPainter::Centred);
        return;
    }
    // An empty list still has one data row, painted as bare background.
    if (!showsEntry)
        return;
    AlertCells::DrawQuickStrike(m_painter, canvas, inner, aCol, m_entries[aRow - 1], text);
}

const std::string *TQuickStrikeGrid::SymbolAt(int, int row) const
{
    return row - 1 >= 0 && row - 1 < m_entries.size() ? &m_entries[row - 1].Symbol : nullptr;
}
