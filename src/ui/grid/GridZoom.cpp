/*
 * Moves a zoom percentage along a fixed list of levels and applies it to the grid font and to
 * widths. Each function bounds the percentage first, so one out of range is accepted.
 */
#include "ui/grid/GridZoom.h"

#include "ui/grid/GridCellPainter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace GridZoom {

namespace {

// The steps a browser offers, so every step changes the text by about a tenth or more.
constexpr std::array<int, 13> Levels = {50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

} // namespace

int Stepped(int percent, int steps)
{
    percent = Bounded(percent);
    for (; steps > 0; --steps) {
        // Takes the first level strictly above: 95 goes to 100, and 100 to 110.
        const auto next = std::upper_bound(Levels.begin(), Levels.end(), percent);
        percent = next == Levels.end() ? Levels.back() : *next;
    }
    for (; steps < 0; ++steps) {
        // Takes the last level strictly below: 95 and 100 both go to 90.
        const auto next = std::lower_bound(Levels.begin(), Levels.end(), percent);
        percent = next == Levels.begin() ? Levels.front() : *std::prev(next);
    }
    return percent;
}

int Bounded(int percent)
{
    return std::clamp(percent, Smallest, Largest);
}

QFont Font(int percent)
{
    QFont font = AlertGridFont();
    font.setPixelSize(int(std::lround(font.pixelSize() * Bounded(percent) / 100.0)));
    return font;
}

int Scaled(int width, int percent)
{
    return int(std::lround(width * Bounded(percent) / 100.0));
}

int Unscaled(int width, int percent)
{
    // Rounding makes the round trip inexact: 5 at 50 percent scales to 3, which comes back as 6.
    return int(std::lround(width * 100.0 / Bounded(percent)));
}

} // namespace GridZoom
