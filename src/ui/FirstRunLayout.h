#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// Places for count windows of one size that have no saved place, where no window manager
// places them: side by side over the free area, in the cells of a grid that leave the main
// window's frame alone; where the cells are too few, a cascade that starts beside the main
// window. Whenever the area leaves room for a window beside the main window, no place lies over
// it.
std::vector<QPoint> FirstRunPlaces(const QRect &area, const QRect &mainFrame, QSize window,
                                   int count);

// Whether the window system places a new window itself (a window manager on X11, any Wayland
// compositor). Without one, a window with no place of its own lands at the top left corner.
bool WindowSystemPlacesWindows();
