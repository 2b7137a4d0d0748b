#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/OwnerDrawGrid.h"

// The grid of the Bollinger windows: one row per symbol in the order the window keeps, with the
// last price, the change and the distance from the band, each coloured by its sign.
class TBollingerGrid : public TOwnerDrawGrid
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBollingerGrid)

public:
    explicit TBollingerGrid(QWidget *owner);

    void SetEntries(const TBollingerEntries &list);
    const TBollingerEntries &Entries() const { return m_entries; }

    // Green above 0, white at 0, red below.
    static QColor SignColor(double value);

protected:
    void FitToFont() override;
    void DrawCell(QPainter &canvas, int aCol, int aRow, const QRect &rect,
                  TGridDrawState state) override;
    const std::string *SymbolAt(int col, int row) const override;

private:
    TBollingerEntries m_entries;
    TGridCellPainter m_painter;
};
