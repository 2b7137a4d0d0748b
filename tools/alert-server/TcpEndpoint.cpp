#include "TcpEndpoint.h"

#include "AlertServer.h"
#include "ClientSession.h"

#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

TTcpEndpoint::TTcpEndpoint(TAlertServer &server) : m_owner(server)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TTcpEndpoint::Accept);
}

bool TTcpEndpoint::Listen(const QHostAddress &address, quint16 port, QString &error)
{
    if (m_server.listen(address, port))
        return true;
    error = QStringLiteral("cannot listen on %1:%2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(m_server.errorString());
    return false;
}

void TTcpEndpoint::ResetConnection(QTcpSocket *socket)
{
    // A zero linger time makes the close send a reset and drop what is still queued.
    // What was written before goes out first, so that the reset strikes exactly where the fault
    // says and not wherever the write buffer happened to stand.
    socket->flush();
    const linger immediately{1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediately,
               sizeof immediately);
    socket->abort();
}

void TTcpEndpoint::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QPointer<QTcpSocket> guard(socket);
        // Everything sent in one turn of the event loop leaves in one write, so Nagle's algorithm
        // could only hold a batch back until the client's delayed acknowledgement, up to 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TSessionLink link;
        link.Write = [guard](const std::string &bytes) {
            if (guard)
                guard->write(bytes.data(), qint64(bytes.size()));
        };
        link.Close = [guard] {
            if (guard)
                guard->disconnectFromHost();
        };
        link.Reset = [guard] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                ResetConnection(guard);
        };
        TClientSession *const session = m_owner.NewSession(
            QStringLiteral("tcp"),
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()),
            std::move(link));
        connect(socket, &QIODevice::readyRead, session,
                [socket, session] { session->ReceiveUpward(socket->readAll().toStdString()); });
        connect(socket, &QAbstractSocket::stateChanged, this,
                [this, socket,
                 guarded = QPointer<TClientSession>(session)](QAbstractSocket::SocketState state) {
                    if (state != QAbstractSocket::UnconnectedState)
                        return;
                    const bool byPeer = socket->error() == QAbstractSocket::RemoteHostClosedError;
                    m_owner.EndSession(guarded, byPeer ? QStringLiteral("closed by the client")
                                                       : QStringLiteral("closed by the server"));
                    socket->deleteLater();
                });
    }
}
