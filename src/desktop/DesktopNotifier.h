#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <map>
#include <string>

class QDBusPendingCallWatcher;

// Desktop notifications through the freedesktop notification service on the session bus. Each
// alert window has at most one notification on screen: a new one replaces the window's last.
// Clicking it (its default action) asks for the window through OnActivated. Without a session
// bus or a notification service nothing shows, and OnDebugText hears of it once; that is never
// an error the trader must answer.
class TDesktopNotifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDesktopNotifier)

public:
    static constexpr char Service[] = "org.freedesktop.Notifications";
    static constexpr char Path[] = "/org/freedesktop/Notifications";
    static constexpr char Interface[] = "org.freedesktop.Notifications";
    static constexpr char ApplicationName[] = "Pravel Trading Alerts";

    explicit TDesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                              QObject *parent = nullptr);

    // Network text goes in summary only: services read markup in the body, never in the summary,
    // so a symbol is shown as it came.
    void Notify(int windowId, const std::string &summary, const std::string &body);

    // Notifications the service confirmed and has not closed yet.
    int Showing() const { return int(m_windowOf.size()); }

    std::function<void(int windowId)> OnActivated;
    std::function<void(const std::string &text)> OnDebugText;

private slots:
    // QtDBus delivers bus signals only to slots named by signature.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    void Shown(int windowId, QDBusPendingCallWatcher *watcher);
    void ReportOnce(const std::string &text);

    QDBusConnection m_bus;
    // Notifications on screen, by the id the service gave them.
    std::map<uint, int> m_windowOf;
    std::map<int, uint> m_lastOf;
    bool m_reported = false;
};
