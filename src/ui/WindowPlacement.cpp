#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

TWindowPlacement::TWindowPlacement(QWidget *window) : QObject(window), m_window(window)
{
    Remember();
    window->installEventFilter(this);
}

QRect TWindowPlacement::NormalRect() const
{
    return m_normalRect;
}

void TWindowPlacement::SetNormalRect(const QRect &rect)
{
    const QRect placed = BroughtOnScreen(QRect(rect.topLeft(), ClampedToScreen(rect.size())));
    m_normalRect = placed;
    m_window->move(placed.topLeft());
    m_window->resize(placed.size());
}

int TWindowPlacement::State() const
{
    const Qt::WindowStates state = m_window->windowState();
    if (state & Qt::WindowMinimized)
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

QRect BroughtOnScreen(const QRect &rect)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return rect;
    // A strip of the title bar must be reachable, or the user cannot drag the window back.
    const QRect grip(rect.topLeft(), QSize(qMin(rect.width(), 100), qMin(rect.height(), 30)));
    for (const QScreen *screen : screens)
        if (screen->availableGeometry().intersects(grip))
            return rect;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placed(rect.topLeft(), rect.size().boundedTo(area.size()));
    placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width() + 1));
    placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height() + 1));
    return placed;
}

QSize ClampedToScreen(const QSize &size)
{
    // A saved size is only a wish: no window is made larger than all the room there is.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return size;
    return size.boundedTo(screen->availableVirtualGeometry().size());
}
