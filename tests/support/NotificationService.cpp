/*
 * Runs a private dbus-daemon and answers on it as the desktop's notification service. Start writes
 * the daemon's configuration into a temporary folder, waits until the daemon listens, connects to
 * it and calls Register. From then on, calls from other programs reach the public slots through
 * this process's event loop, and Notify records them in Notifications. Unregister, Register and
 * Invoke use the connection made by Start, so Start has to get that far first.
 */
#include "NotificationService.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// The object's own address in the connection name keeps two services living in one process apart,
// since Qt looks connections up by name.
NotificationService::NotificationService()
    : m_folder(QDir::tempPath() + QStringLiteral("/pravel-bus-XXXXXX")),
      m_connectionName(QStringLiteral("notification-service-%1").arg(quintptr(this)))
{}

NotificationService::~NotificationService()
{
    // Qt keeps a connection open while a QDBusConnection still refers to it, so the handle goes
    // before the name is disconnected. The daemon is stopped here, before the members' destruction
    // removes the folder with its socket.
    m_connection.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

bool NotificationService::Start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return m_error = QStringLiteral("dbus-daemon is not installed (scripts/setup installs it)"),
               false;
    if (!m_folder.isValid())
        return m_error = QStringLiteral("no temporary folder"), false;
    m_address = QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("bus"));
    QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return m_error = config.errorString(), false;
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                 "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                 "busconfig.dtd\">\n<busconfig>\n<type>session</type>\n<listen>" +
                 m_address.toUtf8() +
                 "</listen>\n<auth>EXTERNAL</auth>\n<policy context=\"default\">\n"
                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n</policy>\n"
                 "</busconfig>\n");
    // Closing writes out the buffered text, so the daemon finds the whole configuration when it
    // starts.
    config.close();
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                            QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return m_error = QStringLiteral("dbus-daemon does not start"), false;
    // It prints its address once it listens.
    for (QDeadlineTimer wait(20000); !m_daemon.canReadLine();)
        if (wait.hasExpired() || !m_daemon.waitForReadyRead(int(wait.remainingTime())))
            return m_error = QStringLiteral("dbus-daemon does not listen"), false;
    m_connection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(m_address, m_connectionName));
    if (!m_connection->isConnected())
        return m_error = m_connection->lastError().message(), false;
    return Register();
}

bool NotificationService::Register()
{
    // The object is exported before the name is taken, so a program that sees the name can already
    // call the slots.
    if (!m_connection->registerObject(Path, this, QDBusConnection::ExportAllSlots) ||
        !m_connection->registerService(Service))
        return m_error = m_connection->lastError().message(), false;
    return true;
}

void NotificationService::Unregister()
{
    m_connection->unregisterService(Service);
    m_connection->unregisterObject(Path);
}

void NotificationService::Clear()
{
    Notifications.clear();
    m_nextId = FirstId;
}

bool NotificationService::Invoke(uint id, const QString &action)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked"));
    signal << id << action;
    // True means the message was queued for sending, not that a program received it.
    return m_connection->send(signal);
}

QStringList NotificationService::Summaries() const
{
    QStringList summaries;
    for (const Shown &each : Notifications)
        summaries << each.Summary;
    return summaries;
}

uint NotificationService::Notify(const QString &app, uint replaces, const QString &,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &, int)
{
    Notifications.push_back({app, replaces, summary, body, actions});
    // Two new notifications get 40 and 41; one that replaces 40 returns 40 and uses up no id, so
    // the next new one gets 42. A replacement is still a separate entry in Notifications.
    return replaces ? replaces : m_nextId++;
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// Closing leaves the recorded entry in place, so Summaries() still lists it.
void NotificationService::CloseNotification(uint) {}
