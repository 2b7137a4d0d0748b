#pragma once

#include "shared/wire/MessageToServer.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

// The project's alert server (tools/alert-server), run as a process on free loopback ports for
// the time the object lives. Its log of decoded requests goes to a temporary file, which the
// accessors read afresh on every call, so they suit QTRY_COMPARE. The process is stopped and the
// directory removed when the object goes.
class AlertServerProcess
{
public:
    struct Request
    {
        int Connection = 0;
        // 0: the request carried no message id.
        int MessageId = 0;
        // "password" values come masked.
        TMessageToServer Pairs;

        std::string Value(const std::string &key) const;
        std::string Command() const { return Value("command"); }
    };

    // Arguments are the server's own (fault modes, --replay, --user, ...); the fixture adds the
    // ports and the log. withTunnel also opens the HTTP tunnel port.
    explicit AlertServerProcess(QStringList arguments = {}, bool withTunnel = false);
    ~AlertServerProcess();
    AlertServerProcess(const AlertServerProcess &) = delete;
    AlertServerProcess &operator=(const AlertServerProcess &) = delete;

    // Starts the server and waits until it listens; on false, ErrorString() says why.
    bool Start();
    void Stop();

    quint16 Port() const { return m_port; }
    quint16 HttpPort() const { return m_httpPort; }
    // "127.0.0.1:PORT", as a conversation's ServerAddress.
    std::string Address() const;
    // The URL of the tunnel's GET.
    std::string TunnelUrl() const;
    QString ErrorString() const { return m_error; }
    // A file in the fixture's temporary directory, for replay files and the like.
    QString FilePath(const QString &name) const;

    // Every log record, or those of one "event" ("connected", "request", "response", "fault",
    // "closed", "error").
    std::vector<QJsonObject> Records(const QString &event = {}) const;
    std::vector<Request> Requests() const;
    // The requests of one connection (connections count from 1).
    std::vector<Request> Requests(int connection) const;
    int Connections() const;
    int Closures() const;
    // The log and what the process wrote, for failure messages.
    QString Log() const;
    // For a test that stops the feed for a while (SIGSTOP) and lets it go on.
    qint64 ProcessId() const { return m_process.processId(); }

    static QString ExecutablePath();

private:
    QStringList m_arguments;
    bool m_withTunnel;
    std::unique_ptr<QTemporaryDir> m_directory;
    // Mutable: reading what the process wrote takes it from the channel.
    mutable QProcess m_process;
    quint16 m_port = 0;
    quint16 m_httpPort = 0;
    QString m_error;
};

// Writes lines to a file, one per line; false when it cannot.
bool WriteLines(const QString &fileName, const std::vector<std::string> &lines);

// The command of each request, in order.
std::vector<std::string> Commands(const std::vector<AlertServerProcess::Request> &requests);
