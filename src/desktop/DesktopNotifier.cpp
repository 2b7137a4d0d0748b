/*
 * Sends alerts to the desktop's notification service over D-Bus and routes clicks back to the
 * window each alert came from. Notify makes an asynchronous call; its answer reaches Shown, which
 * records the id the service gave in two maps, id to window and window to id. Signals for clicks
 * and closings are matched against those maps, so the two must change together.
 */
#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// The key of the action that clicking the notification itself invokes.
const QString DefaultAction = QStringLiteral("default");

} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
    // Nothing is reported here, because OnDebugText cannot be set before the constructor returns;
    // Notify tests the bus again and reports then.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(QString::fromLatin1(Service), QString::fromLatin1(Path),
                  QString::fromLatin1(Interface), QStringLiteral("ActionInvoked"), this,
                  SLOT(ActionInvoked(uint, QString)));
    m_bus.connect(QString::fromLatin1(Service), QString::fromLatin1(Path),
                  QString::fromLatin1(Interface), QStringLiteral("NotificationClosed"), this,
                  SLOT(NotificationClosed(uint, uint)));
}

void TDesktopNotifier::Notify(int windowId, const std::string &summary, const std::string &body)
{
    if (!m_bus.isConnected()) {
        ReportOnce("Notifications: no session bus; alerts are not shown on the desktop");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(Service), QString::fromLatin1(Path),
                                       QString::fromLatin1(Interface), QStringLiteral("Notify"));
    const auto last = m_lastOf.find(windowId);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("pravel-alerts")},
                            {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // The service matches arguments by position and D-Bus type, hence the explicit uint and int.
    // An id of 0 asks for a new notification, any other replaces that one; -1 leaves the display
    // time to the service.
    call << QString::fromLatin1(ApplicationName) << uint(last == m_lastOf.end() ? 0 : last->second)
         << QStringLiteral("pravel-alerts") << QString::fromStdString(summary)
         << QString::fromStdString(body)
         << QStringList{DefaultAction, QStringLiteral("Show Window")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, windowId](QDBusPendingCallWatcher *finished) { Shown(windowId, finished); });
}

void TDesktopNotifier::Shown(int windowId, QDBusPendingCallWatcher *watcher)
{
    // Deleted later, not at once, since this runs inside the watcher's own finished signal.
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        ReportOnce("Notifications: no notification service (" +
                   reply.error().message().toStdString() +
                   "); alerts are not shown on the desktop");
        return;
    }
    const uint id = reply.value();
    const auto last = m_lastOf.find(windowId);
    // The service may answer with a new id although a replacement was asked for; the old id must
    // then stop leading to this window, or Showing would count both.
    if (last != m_lastOf.end() && last->second != id)
        m_windowOf.erase(last->second);
    m_lastOf[windowId] = id;
    m_windowOf[id] = windowId;
}

void TDesktopNotifier::ActionInvoked(uint id, const QString &actionKey)
{
    const auto window = m_windowOf.find(id);
    if (window == m_windowOf.end() || actionKey != DefaultAction)
        return; // another program's notification
    if (OnActivated)
        OnActivated(window->second);
}

void TDesktopNotifier::NotificationClosed(uint id, uint)
{
    const auto window = m_windowOf.find(id);
    if (window == m_windowOf.end())
        return;
    // With the id forgotten, the window's next Notify sends 0 again.
    m_lastOf.erase(window->second);
    m_windowOf.erase(window);
}

void TDesktopNotifier::ReportOnce(const std::string &text)
{
    // One flag serves both causes, a missing bus and a failing service, so only the first is
    // heard.
    if (m_reported)
        return;
    m_reported = true;
    if (OnDebugText)
        OnDebugText(text);
}
