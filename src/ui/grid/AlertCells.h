#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "ui/grid/GridCellPainter.h"

#include <QColor>
#include <QRect>

#include <array>
#include <string>

class QPainter;

// What the alert grids show in a data cell, in their colours and formats: the windows' own grids
// and the history draw an alert alike through these.
namespace AlertCells {

// The titles of the grids' columns, and the texts their widths are measured for.
inline const std::array<std::string, 6> QuickStrikeTitles = {"Symbol", "Last",  "Chg",
                                                             "%Chg",   "Divrg", "Time"};
inline constexpr std::array<const char *, 6> QuickStrikeSamples = {"Symbol", "100.00", "-1.93",
                                                                   "-13.3%", "-0.12",  "00:00:00"};
inline const std::array<std::string, 4> BollingerTitles = {"Symbol", "Last", "Chg", "BBand"};
inline constexpr std::array<const char *, 4> BollingerSamples = {"Symbol", "100.00", "-1.93",
                                                                 "-13.3%"};

// The text colour of a quickstrike or break window, by number; invalid for a Bollinger window,
// whose grid colours each number by its sign, and for a number that is no window.
QColor WindowTextColor(int windowNumber);

// Green above 0, white at 0, red below.
QColor SignColor(double value);

// Equal, or both missing (NaN).
bool SameNumber(double a, double b);
// Whether both entries read the same in every column (a missing number like a missing one).
bool SameQuickStrikeEntry(const TQuickStrikeEntry &a, const TQuickStrikeEntry &b);

// Column col (as the quickstrike grid numbers them) of a quickstrike entry.
void DrawQuickStrike(TGridCellPainter &painter, QPainter &canvas, const QRect &inner, int col,
                     const TQuickStrikeEntry &entry, const QColor &text);
// Column col (as the Bollinger grid numbers them) of a Bollinger entry, coloured by sign.
void DrawBollinger(TGridCellPainter &painter, QPainter &canvas, const QRect &inner, int col,
                   const TBollingerEntry &entry);

} // namespace AlertCells
