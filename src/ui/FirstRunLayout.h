#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// Places for count windows of one size that have no saved place, whatever window manager runs
// (one that centres every new window would pile them on one spot): side by side over the free area,
// in the cells of a grid that leave the main window's frame alone; where the cells are too few, a
// cascade that starts beside the main window. Whenever the area leaves room for a window beside the
// main window, no place lies over it.
std::vector<QPoint> FirstRunPlaces(const QRect &area, const QRect &mainFrame, QSize window,
                                   int count);
