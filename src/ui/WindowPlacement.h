#pragma once

#include <QList>
#include <QObject>
#include <QRect>

class QWidget;

// The restored ("normal") rectangle of a top-level window, kept up to date while the window is
// in its normal state, so that it is still known while the window is minimised or maximised
// (the window system's own record of it is unreliable then).
class TWindowPlacement : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWindowPlacement)

public:
    // The placement is a child of the window and follows it from now on; the window's size now
    // is its default size.
    explicit TWindowPlacement(QWidget *window);

    // Left and top of the frame, width and height of the window.
    QRect NormalRect() const;
    // Places the window (in its normal state) where PlacedOnScreens puts a window wanted at
    // topLeft with the given size.
    void Place(QPoint topLeft, QSize size);
    // Gives the window the size UsableSize makes of the given one, leaving its place alone.
    void Resize(QSize size);

    // 0 normal, 1 minimised (as the window manager has it, where it says), 2 maximised.
    int State() const;
    // Anything else than 1 or 2 is normal.
    void SetState(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Remember();

    QWidget *m_window;
    QSize m_defaultSize;
    QRect m_normalRect;
};

// A width or height larger than this is impossible: no window system makes a window that large.
inline constexpr int MaxWindowExtent = 32767;

// The place of a window's title bar and the least part of it that must lie on one screen.
inline constexpr int TitleBarHeight = 30;
inline constexpr QSize UsablePart{200, 100};

// Whether the program learns and sets its windows' places and learns that one is minimised.
// Not on native Wayland, where the compositor alone knows and decides.
bool WindowPlacesAreKnown();

// The available area of every screen.
QList<QRect> ScreenAreas();

// A width or height that is not positive or above MaxWindowExtent is the default's; the size
// is then bounded by the room all areas together span.
QSize UsableSize(QSize wanted, QSize defaultSize, const QList<QRect> &areas);

// Where a window of the usable size goes when wanted at topLeft. It stays there when, on one
// area, the top TitleBarHeight pixels of the window lie inside the area and the part of the
// window inside the area is at least UsablePart (the whole window, if smaller): its title bar
// can be grabbed and enough of it is seen to use it. Otherwise it is moved wholly onto the area
// it overlaps most (the nearest if none), shrunk to that area if need be. Never overflows,
// whatever the values.
QRect PlacedOnScreens(QPoint topLeft, QSize wanted, QSize defaultSize, const QList<QRect> &areas);

// Where a window that would stand at topLeft goes to stand apart from there by Shift: down and to
// the right, or up and to the left where only that leaves it usable as PlacedOnScreens says;
// where neither does, where PlacedOnScreens puts it down and to the right.
QPoint ShiftedOnScreens(QPoint topLeft, QPoint shift, QSize wanted, QSize defaultSize,
                        const QList<QRect> &areas);
