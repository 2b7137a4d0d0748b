#include "ui/FirstRunLayout.h"

#include <algorithm>

namespace {

constexpr int CascadeStep = 24;

// The strip of area beside the main window where a window fits: right of it, else left of it.
// Empty when neither side has room.
QRect Beside(const QRect &area, const QRect &mainFrame, QSize window)
{
    const QRect right(QPoint(mainFrame.right() + 1, area.top()), area.bottomRight());
    if (right.width() >= window.width())
        return right;
    const QRect left(area.topLeft(), QPoint(mainFrame.left() - 1, area.bottom()));
    if (left.width() >= window.width())
        return left;
    return {};
}

} // namespace

std::vector<QPoint> FirstRunPlaces(const QRect &area, const QRect &mainFrame, QSize window,
                                   int count)
{
    std::vector<QPoint> places;
    if (count <= 0 || window.isEmpty())
        return places;
    const int cols = area.width() / window.width();
    const int rows = area.height() / window.height();
    // Column by column, so the windows fill the screen from the left like a desk of lists.
    for (int col = 0; col < cols && int(places.size()) < count; ++col)
        for (int row = 0; row < rows && int(places.size()) < count; ++row) {
            const QRect cell(area.left() + col * window.width(), area.top() + row * window.height(),
                             window.width(), window.height());
            if (!cell.intersects(mainFrame))
                places.push_back(cell.topLeft());
        }
    if (int(places.size()) == count)
        return places;

    places.clear();
    QRect strip = Beside(area, mainFrame, window);
    if (strip.isEmpty())
        strip = area;
    const int across = std::max(0, strip.width() - window.width()) / CascadeStep + 1;
    const int down = std::max(0, strip.height() - window.height()) / CascadeStep + 1;
    for (int i = 0; i < count; ++i) {
        // A new diagonal starts one step to the right once one reaches the bottom.
        const int diagonal = i / down;
        const int step = i % down;
        const int x = strip.left() + ((diagonal + step) % across) * CascadeStep;
        places.emplace_back(x, strip.top() + step * CascadeStep);
    }
    return places;
}
