#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real proxy daemon on a free loopback port, started from a configuration generated in a
// temporary directory, and stopped (its directory removed) when the object goes. Its onward
// connections leave from OutgoingAddress(), so a peer can tell them from direct ones.
class ProxyServer
{
public:
    enum class Kind
    {
        Dante,      // SOCKS 4 and SOCKS 5 without authentication
        MicroSocks, // SOCKS 5, with user name and password when given
        TinyProxy,  // HTTP, with basic authentication when given
    };

    explicit ProxyServer(Kind kind, QString user = {}, QString password = {});
    ~ProxyServer();
    ProxyServer(const ProxyServer &) = delete;
    ProxyServer &operator=(const ProxyServer &) = delete;

    // Starts the daemon and waits until it accepts connections; on false, ErrorString() says
    // why.
    bool Start();
    void Stop();
    // Ends the daemon and every process it forked at once, live sessions included, the way a
    // crash would; Stop lets a daemon such as dante serve its sessions to their end.
    void Kill();

    quint16 Port() const { return m_port; }
    QString ErrorString() const { return m_error; }
    // What the daemon wrote to its log and its output, for failure messages.
    QString Log();

    static QHostAddress OutgoingAddress();

private:
    bool StartOnce();
    bool WriteConfiguration(const QString &fileName, const QByteArray &text);

    Kind m_kind;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_directory;
    QProcess m_process;
};
