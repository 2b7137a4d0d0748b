#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;
class QRegularExpression;

// The read-only questions a desktop test asks an X display, answered over one connection of its
// own instead of a process each (xdotool, xprop): a poll then costs a few round trips, not a
// program's start. Windows are named as xdotool takes them on its command line, by their
// decimal id, so that the actions a user does can still go through it.
//
// Window managers may come and go and windows vanish between two requests: a window that is
// gone is simply not found. A broken connection (the server went away) is no crash either:
// every query then answers nothing, IsConnected() turns false and ErrorString() says why.
class XDisplayQueries
{
public:
    // Connects to the display (":N"); on a failure IsConnected() is false.
    explicit XDisplayQueries(const QString &display);
    ~XDisplayQueries();
    XDisplayQueries(const XDisplayQueries &) = delete;
    XDisplayQueries &operator=(const XDisplayQueries &) = delete;

    bool IsConnected() const;
    // Why the connection is not usable; empty while it is.
    QString ErrorString() const;

    // The windows of the whole tree whose name (_NET_WM_NAME, else WM_NAME) matches the
    // pattern, case aside, as `xdotool search --name` finds them and in its order; only the
    // viewable ones when viewableOnly is set (`--onlyvisible`).
    QStringList Windows(const QString &pattern, bool viewableOnly);
    // The windows whose _NET_WM_PID is the process, as `xdotool search --pid`.
    QStringList WindowsOfProcess(qint64 processId, bool viewableOnly);

    // The root window's _NET_ACTIVE_WINDOW; empty when none is.
    QString ActiveWindow();
    // The client window that has the keyboard: the focus, or its nearest ancestor that the
    // window manager manages (has WM_STATE), as `xdotool getwindowfocus`; empty when the
    // keyboard goes to no window.
    QString FocusedWindow();
    // "Iconic", "Normal", or empty for a window that is withdrawn (hidden) or gone.
    QString WindowState(const QString &id);
    bool WindowExists(const QString &id);
    // The root window's _NET_SUPPORTING_WM_CHECK; empty when it has none.
    QString SupportingWindow();
    // _NET_WM_NAME, else WM_NAME; empty for a window without a name or one that is gone.
    QString WindowName(const QString &id);
    // Where the window's inside begins on the root window (`xdotool getwindowgeometry`'s
    // Position).
    std::optional<QPoint> Position(const QString &id);
    std::optional<QSize> Size(const QString &id);
    // The window's _NET_WM_PID; 0 when it names none.
    qint64 ProcessId(const QString &id);
    // What the screen shows of a part of the window (its inside's coordinates), 32 bits a pixel
    // as the server keeps them (blue, green, red, unused on the usual 24-bit screen), for
    // comparing one look with another; empty when the window is gone or not on screen.
    QByteArray Pixels(const QString &id, int x, int y, int width, int height);

private:
    std::vector<std::uint32_t> Search(bool viewableOnly, const QRegularExpression *name,
                                      std::optional<qint64> processId);
    // The first 32-bit value of a property of the given type.
    std::optional<std::uint32_t> Cardinal(std::uint32_t window, std::uint32_t property,
                                          std::uint32_t type);

    xcb_connection_t *m_connection = nullptr;
    QString m_display;
    std::uint32_t m_root = 0;
    std::uint32_t m_netWmName = 0;
    std::uint32_t m_utf8String = 0;
    std::uint32_t m_wmState = 0;
    std::uint32_t m_netActiveWindow = 0;
    std::uint32_t m_netSupportingWmCheck = 0;
    std::uint32_t m_netWmPid = 0;
};
