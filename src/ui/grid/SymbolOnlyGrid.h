#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/OwnerDrawGrid.h"

#include <optional>

// The grid of the break windows: a wall of symbol cells, as many as fit, used as a ring. Each
// alert takes the cell after the previous newest one, down a column and then on to the next,
// wrapping to the top-left; symbols already on screen do not move. The newest is inverted.
class TSymbolOnlyGrid : public TOwnerDrawGrid
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSymbolOnlyGrid)

public:
    explicit TSymbolOnlyGrid(QWidget *owner);

    // Fits the counts to the control's size; when they change, or when forced, re-lays the
    // ring so that the visible entries fill it from the first cell.
    void FitToSize(bool force);

    // Sets index to the entry the cell at aCol, aRow would show, and shows to whether it does.
    void CellToEntry(int aCol, int aRow, int &index, bool &shows) const;

    // Called once per alert with the new alert at index 0, or once for several (moves) that
    // were kept back; an empty list clears every cell.
    void SetEntries(const TQuickStrikeEntries &list, int moves = 1);
    const TQuickStrikeEntries &Entries() const { return m_entries; }
    // Shows a whole other list: the cells fill from the first, newest last.
    void ReplaceEntries(const TQuickStrikeEntries &list);

    int Capacity() const { return (RowCount() - FixedRows) * ColCount(); }
    int NewestCell() const { return m_newestCell; }

    QColor TextColor() const { return m_textColor; }
    void SetTextColor(const QColor &color);

protected:
    void FitToFont() override;
    void DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                  TGridDrawState state) override;
    const std::string *SymbolAt(int col, int row) const override;
    bool StepSelection(int key, int &col, int &row) const override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Ends the selection unless its cell still shows entry, which was at indexBefore.
    void KeepSelectedEntry(const std::optional<TQuickStrikeEntry> &entry, int indexBefore);

    int m_newestCell = -1;
    TQuickStrikeEntries m_entries;
    QColor m_textColor = Qt::white;
    bool m_fitted = false;
    TGridCellPainter m_painter;
};
