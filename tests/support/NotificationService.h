#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A notification service as a desktop runs one, reduced to what it was told, on a session bus of
// its own: a dbus-daemon that starts no services, so that a notification daemon installed on the
// machine is never started in its place. The service answers from this process, so the test
// must run its event loop (QTRY_*, QTest::qWait) while a program waits for an answer.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString App;
        uint Replaces = 0;
        QString Summary;
        QString Body;
        QStringList Actions;
    };

    NotificationService();
    ~NotificationService() override;
    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;

    // The id of the first notification shown, and of the first after Clear().
    static constexpr uint FirstId = 40;

    // Starts the bus and takes the service's name on it; on false, ErrorString() says why.
    bool Start();
    // Gives up the service's name, as a desktop without a notification daemon has none, and
    // takes it again.
    void Unregister();
    bool Register();
    // Forgets what was shown; ids count from FirstId again.
    void Clear();
    // Sends the service's signal that the user clicked the action of notification id.
    bool Invoke(uint id, const QString &action);
    // The bus, as DBUS_SESSION_BUS_ADDRESS names it.
    QString Address() const { return m_address; }
    QString ErrorString() const { return m_error; }

    std::vector<Shown> Notifications;
    // The summaries shown, in order.
    QStringList Summaries() const;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int timeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_connection;
    QString m_error;
    uint m_nextId = FirstId;
};
