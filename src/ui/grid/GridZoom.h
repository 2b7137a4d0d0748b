#pragma once

#include <QFont>

// The zoom of an alert window's grid, in percent of the design's 12-pixel font: the font and,
// through it, the row height and the columns scale.
namespace GridZoom {

constexpr int Actual = 100;
constexpr int Smallest = 50;
constexpr int Largest = 300;

// The level steps levels away from percent (negative: smaller), stopping at the ends. A value
// between levels, as a hand-edited setting may hold, goes to the next level in that direction.
int Stepped(int percent, int steps);

// A stored value brought into the range.
int Bounded(int percent);

// The grid font at this zoom.
QFont Font(int percent);

// A width in pixels at 100 % to one at this zoom, and back.
int Scaled(int width, int percent);
int Unscaled(int width, int percent);

} // namespace GridZoom
