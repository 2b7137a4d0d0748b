#pragma once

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
    // The placement is a child of the window and follows it from now on.
    explicit TWindowPlacement(QWidget *window);

    // Left and top of the frame, width and height of the window.
    QRect NormalRect() const;
    // Places the window (in its normal state) at rect, no larger than the screens and brought
    // onto a screen if it lies off every one.
    void SetNormalRect(const QRect &rect);

    // 0 normal, 1 minimised, 2 maximised.
    int State() const;
    // Anything else than 1 or 2 is normal.
    void SetState(int state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Remember();

    QWidget *m_window;
    QRect m_normalRect;
};

// A rectangle moved, and shrunk if need be, so that its top-left part lies on one of the
// screens. A rectangle that touches a screen stays as it is.
QRect BroughtOnScreen(const QRect &rect);

// The size bounded by the room all screens together offer for windows.
QSize ClampedToScreen(const QSize &size);
