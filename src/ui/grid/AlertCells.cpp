/*
 * Turns alert entries into drawn cells and tells whether two entries differ, with no state beyond
 * a constant colour table. The caller picks the column; the draw functions choose its value,
 * format and colour, and the painter passed in measures and places the text. A NaN number counts
 * as missing and leaves its cell without text.
 */
#include "ui/grid/AlertCells.h"

#include "pravel/alerts/AlertWindowCatalog.h"

#include <cmath>

namespace AlertCells {

QColor WindowTextColor(int windowNumber)
{
    static const std::array<QColor, AlertWindowCount> colors = {
        QColor(255, 75, 75), QColor(100, 255, 100), QColor(), QColor(), QColor(), QColor(),
        QColor(255, 255, 0), QColor(0, 255, 255),
    };
    // Window numbers start at 1 and the table at 0, so 7 reads index 6, yellow. Windows 3 to 6
    // hold invalid colours, the same answer a number out of range gets.
    if (windowNumber < 1 || windowNumber > AlertWindowCount)
        return {};
    return colors[std::size_t(windowNumber - 1)];
}

QColor SignColor(double value)
{
    if (value > 0)
        return QColor(0, 128, 0);
    if (value < 0)
        return QColor(255, 0, 0);
    // NaN fails both comparisons and so comes out white, like 0.
    return Qt::white;
}

bool SameNumber(double a, double b)
{
    // NaN does not equal itself, so without the second test a missing number would read as changed
    // at every comparison.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameQuickStrikeEntry(const TQuickStrikeEntry &a, const TQuickStrikeEntry &b)
{
    return a.Symbol == b.Symbol && SameNumber(a.Last, b.Last) &&
           SameNumber(a.PrevClose, b.PrevClose) && SameNumber(a.SmaDivergence, b.SmaDivergence) &&
           a.Time == b.Time;
}

void DrawQuickStrike(TGridCellPainter &painter, QPainter &canvas, const QRect &inner, int col,
                     const TQuickStrikeEntry &entry, const QColor &text)
{
    const bool hasChange = !std::isnan(entry.Last) && !std::isnan(entry.PrevClose);
    switch (col) {
    case 0:
        painter.DrawFitted(canvas, inner, entry.Symbol, text, TGridCellPainter::Left);
        break;
    case 1:
        if (!std::isnan(entry.Last))
            painter.DrawNumber(canvas, inner, entry.Last, text);
        break;
    case 2:
        if (hasChange)
            painter.DrawNumber(canvas, inner, entry.Last - entry.PrevClose, text);
        break;
    case 3:
        // A previous close of 0 has no percentage and would divide by zero, so the cell stays
        // without text. A last price of 98 after 100 gives -2 percent.
        if (hasChange && entry.PrevClose != 0)
            painter.DrawNumber(canvas, inner,
                               (entry.Last - entry.PrevClose) / entry.PrevClose * 100, text, true);
        break;
    case 4:
        if (!std::isnan(entry.SmaDivergence))
            painter.DrawNumber(canvas, inner, entry.SmaDivergence, text);
        break;
    case 5:
        painter.DrawWhole(canvas, inner, entry.Time, text);
        break;
    }
}

void DrawBollinger(TGridCellPainter &painter, QPainter &canvas, const QRect &inner, int col,
                   const TBollingerEntry &entry)
{
    switch (col) {
    case 0:
        // A symbol has no sign, so it takes the white of 0.
        painter.DrawFitted(canvas, inner, entry.Symbol, SignColor(0), TGridCellPainter::Left);
        break;
    case 1:
        if (!std::isnan(entry.Last))
            painter.DrawNumber(canvas, inner, entry.Last, SignColor(entry.Last));
        break;
    case 2:
        if (!std::isnan(entry.Last) && !std::isnan(entry.PrevClose)) {
            const double change = entry.Last - entry.PrevClose;
            painter.DrawNumber(canvas, inner, change, SignColor(change));
        }
        break;
    case 3:
        if (!std::isnan(entry.DistFromBB))
            painter.DrawNumber(canvas, inner, entry.DistFromBB, SignColor(entry.DistFromBB));
        break;
    }
}

} // namespace AlertCells
