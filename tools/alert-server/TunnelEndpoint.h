#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <map>
#include <optional>
#include <string>
#include <string_view>

class QTcpSocket;
class TAlertServer;
class TClientSession;

// The HTTP tunnel: a GET opens a session and carries its downward stream without end, after
// two lines of which the second is the URL for the POSTs; each POST carries the next numbered
// piece of the upward stream in P64. A POST repeated with a number already taken is answered
// as a success and otherwise ignored, so a client's retry of a POST whose answer was lost does
// not duplicate data.
class TTunnelEndpoint : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTunnelEndpoint)

public:
    explicit TTunnelEndpoint(TAlertServer &server);

    bool Listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 Port() const { return m_server.serverPort(); }

private:
    struct TTunnel
    {
        QPointer<TClientSession> Session;
        int NextSequence = 0;
    };
    struct TRequest
    {
        QByteArray Method;
        QByteArray Target;
        QByteArray Host;
        QByteArray Body;
    };

    void Accept();
    void Read(QTcpSocket *socket);
    void OpenTunnel(QTcpSocket *socket, const TRequest &request);
    void Post(QTcpSocket *socket, const TRequest &request);
    static void Answer(QTcpSocket *socket, int status, const QByteArray &reason,
                       const QByteArray &body = {});

    TAlertServer &m_owner;
    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_buffers;
    std::map<std::string, TTunnel> m_tunnels;
};
