#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/OwnerDrawGrid.h"

// The grid of the quickstrike windows: one row per alert, newest first and inverted, with the
// symbol, last price, change, percent change, divergence and the alert's time.
class TQuickStrikeGrid : public TOwnerDrawGrid
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TQuickStrikeGrid)

public:
    explicit TQuickStrikeGrid(QWidget *owner);

    // Keeps its own copy; later changes to the caller's list do not reach the grid.
    void SetEntries(const TQuickStrikeEntries &list);
    const TQuickStrikeEntries &Entries() const { return m_entries; }

    QColor TextColor() const { return m_textColor; }
    void SetTextColor(const QColor &color);

protected:
    void FitToFont() override;
    void DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                  TGridDrawState state) override;
    const std::string *SymbolAt(int col, int row) const override;

private:
    // Where the selected entry stands in list, which follows the shown one with added entries
    // more (-1: unknown); -1 when it is not there.
    int FollowedEntry(const TQuickStrikeEntries &list, int added) const;

    TQuickStrikeEntries m_entries;
    QColor m_textColor = Qt::white;
    TGridCellPainter m_painter;
};
