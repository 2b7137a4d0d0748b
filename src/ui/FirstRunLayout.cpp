#include "ui/FirstRunLayout.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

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

// An X11 window manager names itself on the root window.
bool X11WindowManagerRuns()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static constexpr char Name[] = "_NET_SUPPORTING_WM_CHECK";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof Name - 1, Name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    return property && xcb_get_property_value_length(property.get()) > 0;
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

bool WindowSystemPlacesWindows()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform == QLatin1String("xcb"))
        return X11WindowManagerRuns();
    // Offscreen, a frame buffer, VNC: nothing places windows.
    return false;
}
