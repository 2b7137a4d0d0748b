#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class TAlertServer;
class QTcpSocket;

// Accepts the client's TCP connections; each carries one session.
class TTcpEndpoint : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTcpEndpoint)

public:
    explicit TTcpEndpoint(TAlertServer &server);

    bool Listen(const QHostAddress &address, quint16 port, QString &error);
    quint16 Port() const { return m_server.serverPort(); }

    // Drops a connection with a TCP reset instead of an orderly close.
    static void ResetConnection(QTcpSocket *socket);

private:
    void Accept();

    TAlertServer &m_owner;
    QTcpServer m_server;
};
