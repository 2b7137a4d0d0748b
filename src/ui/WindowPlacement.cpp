#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Whether the window manager holds the window minimised (ICCCM's WM_STATE), asked of the X
// server itself; nothing away from X, for a window not made yet, or one the window manager has
// withdrawn. Qt hears of a minimise through its event thread, which may not have passed it on
// yet when the program is told to end a moment later.
std::optional<bool> IconicOnX(const QWidget &window)
{
    // Other platforms may answer for X too (the offscreen one does, without a connection).
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const WId id = window.internalWinId();
    if (!connection || !id)
        return std::nullopt;
    constexpr char Name[] = "WM_STATE";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof Name - 1, Name),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, xcb_window_t(id), atom->atom, atom->atom, 0, 1),
            nullptr),
        &std::free);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4)
        return std::nullopt;
    constexpr std::uint32_t Normal = 1, Iconic = 3;
    const std::uint32_t state =
        *static_cast<const std::uint32_t *>(xcb_get_property_value(property.get()));
    if (state != Normal && state != Iconic)
        return std::nullopt;
    return state == Iconic;
}

} // namespace

TWindowPlacement::TWindowPlacement(QWidget *window)
    : QObject(window), m_window(window), m_defaultSize(window->size())
{
    Remember();
    window->installEventFilter(this);
}

QRect TWindowPlacement::NormalRect() const
{
    return m_normalRect;
}

void TWindowPlacement::Place(QPoint topLeft, QSize size)
{
    const QRect placed = PlacedOnScreens(topLeft, size, m_defaultSize, ScreenAreas());
    m_normalRect = placed;
    m_window->move(placed.topLeft());
    m_window->resize(placed.size());
}

void TWindowPlacement::Resize(QSize size)
{
    // Noted here, not when the window hears of it: a hidden window hears of it only when shown,
    // and one that stays closed must still save the size it was given.
    const QSize usable = UsableSize(size, m_defaultSize, ScreenAreas());
    m_normalRect.setSize(usable);
    m_window->resize(usable);
}

int TWindowPlacement::State() const
{
    const Qt::WindowStates state = m_window->windowState();
    if (IconicOnX(*m_window).value_or(state & Qt::WindowMinimized))
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

void TWindowPlacement::SetState(int state)
{
    Qt::WindowStates states =
        m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == 1)
        states |= Qt::WindowMinimized;
    else if (state == 2)
        states |= Qt::WindowMaximized;
    m_window->setWindowState(states);
}

bool TWindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        Remember();
    return false;
}

void TWindowPlacement::Remember()
{
    if (m_window->windowState() &
        (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    m_normalRect = QRect(m_window->pos(), m_window->size());
}

bool WindowPlacesAreKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

namespace {

// Rectangles in 64 bits: no sum of two ints overflows there.
struct TSpan
{
    std::int64_t Left, Top, Right, Bottom; // right and bottom exclusive

    explicit TSpan(const QRect &rect)
        : Left(rect.x()), Top(rect.y()), Right(Left + rect.width()), Bottom(Top + rect.height())
    {}
    TSpan(QPoint topLeft, QSize size)
        : Left(topLeft.x()), Top(topLeft.y()), Right(Left + size.width()),
          Bottom(Top + size.height())
    {}
    std::int64_t OverlapWidth(const TSpan &other) const
    {
        return std::max<std::int64_t>(0, std::min(Right, other.Right) - std::max(Left, other.Left));
    }
    std::int64_t OverlapHeight(const TSpan &other) const
    {
        return std::max<std::int64_t>(0, std::min(Bottom, other.Bottom) - std::max(Top, other.Top));
    }
    // How far apart two rectangles are along both axes together; 0 when they touch.
    std::int64_t Gap(const TSpan &other) const
    {
        return std::max<std::int64_t>({0, other.Left - Right, Left - other.Right}) +
               std::max<std::int64_t>({0, other.Top - Bottom, Top - other.Bottom});
    }
};

int UsableExtent(int wanted, int fallback)
{
    return wanted > 0 && wanted <= MaxWindowExtent ? wanted : fallback;
}

} // namespace

QSize UsableSize(QSize wanted, QSize defaultSize, const QList<QRect> &areas)
{
    QSize size(UsableExtent(wanted.width(), defaultSize.width()),
               UsableExtent(wanted.height(), defaultSize.height()));
    // A saved size is only a wish: no window is made larger than all the room there is.
    QRect room;
    for (const QRect &area : areas)
        room |= area;
    return room.isEmpty() ? size : size.boundedTo(room.size());
}

QRect PlacedOnScreens(QPoint topLeft, QSize wanted, QSize defaultSize, const QList<QRect> &areas)
{
    const QSize size = UsableSize(wanted, defaultSize, areas);
    const TSpan window(topLeft, size);
    const TSpan titleBar(topLeft, QSize(size.width(), std::min(size.height(), TitleBarHeight)));
    const QSize usable = UsablePart.boundedTo(size);
    const QRect *best = nullptr;
    std::int64_t bestOverlap = -1, bestGap = 0;
    for (const QRect &area : areas) {
        const TSpan span(area);
        const bool titleBarInside = titleBar.Top >= span.Top && titleBar.Bottom <= span.Bottom &&
                                    titleBar.OverlapWidth(span) >= usable.width();
        const std::int64_t width = window.OverlapWidth(span), height = window.OverlapHeight(span);
        if (titleBarInside && width >= usable.width() && height >= usable.height())
            return QRect(topLeft, size);
        const std::int64_t overlap = width * height, gap = window.Gap(span);
        if (!best || overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap))
            best = &area, bestOverlap = overlap, bestGap = gap;
    }
    if (!best) // no screen at all: only the arithmetic is kept sound
        return QRect(QPoint(std::clamp(topLeft.x(), -MaxWindowExtent, MaxWindowExtent),
                            std::clamp(topLeft.y(), -MaxWindowExtent, MaxWindowExtent)),
                     size);
    const QSize fitted = size.boundedTo(best->size());
    return QRect(QPoint(std::clamp(topLeft.x(), best->left(), best->right() + 1 - fitted.width()),
                        std::clamp(topLeft.y(), best->top(), best->bottom() + 1 - fitted.height())),
                 fitted);
}

QPoint ShiftedOnScreens(QPoint topLeft, QPoint shift, QSize wanted, QSize defaultSize,
                        const QList<QRect> &areas)
{
    const QPoint further = topLeft + shift;
    // Kept where asked: the window is usable there as it is.
    if (PlacedOnScreens(further, wanted, defaultSize, areas).topLeft() == further)
        return further;
    const QPoint back = topLeft - shift;
    if (PlacedOnScreens(back, wanted, defaultSize, areas).topLeft() == back)
        return back;
    return PlacedOnScreens(further, wanted, defaultSize, areas).topLeft();
}
