/*
 * Accepts connections, cuts their bytes into requests and lets the owner answer each by its index.
 * Accept gives every socket a buffer; Read appends to it and takes out complete requests, then
 * calls OnRequest or answers itself. Requests, m_requestSockets and m_answered grow together, so
 * one index fits all three. The socket pointers there are QPointers that turn null once a socket
 * is deleted, which is why the answering methods test them before writing.
 */
#include "HttpResponder.h"

#include <QTcpSocket>

#include <algorithm>

QByteArray HttpResponder::Request::Header(const QByteArray &name) const
{
    for (const auto &[key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpResponder::HttpResponder(const QHostAddress &address)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpResponder::Accept);
    m_server.listen(address, 0);
}

HttpResponder::~HttpResponder()
{
    // abort() can emit disconnected, whose handler erases from m_buffers; cutting the signals
    // first keeps this loop's iterator valid.
    for (auto &[socket, buffer] : m_buffers) {
        socket->disconnect(this);
        socket->abort();
    }
}

QUrl HttpResponder::Url(const QString &pathAndQuery) const
{
    const QHostAddress address = m_server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString() + ']'
                             : address.toString();
    return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(Port()).arg(pathAndQuery));
}

void HttpResponder::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_buffers[socket];
        connect(socket, &QIODevice::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            m_buffers.erase(socket);
            socket->deleteLater();
        });
    }
}

void HttpResponder::Read(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read may bring several requests or only part of one. The loop takes out each complete
    // request and leaves an unfinished rest in the buffer for the next readyRead.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at LF leaves a CR at the end of each line, which the trimming below removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
        request.Method = requestLine.value(0);
        request.Target = requestLine.value(1);
        request.Version = requestLine.value(2);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.Headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.Header("Content-Length").toLongLong();
        // The 4 is the blank line's CR LF CR LF: with headerEnd at 60 and a length of 5, the
        // request is complete at 69 bytes. Without a Content-Length header the length is 0.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.Body = buffer.mid(headerEnd + 4, length);
        request.Peer = socket->peerAddress();
        // The request leaves the buffer and is fully entered in the lists before OnRequest runs,
        // so the handler can answer it by index at once.
        buffer.remove(0, headerEnd + 4 + length);

        Requests.push_back(std::move(request));
        m_requestSockets.emplace_back(socket);
        m_answered.push_back(false);
        m_mostUnanswered = std::max(m_mostUnanswered, ++m_unanswered);
        const int index = static_cast<int>(Requests.size()) - 1;
        if (OnRequest)
            OnRequest(index);
        else
            Respond(index, 200, "OK");
        // The handler may have dropped the connection, and with it this buffer.
        if (!m_buffers.count(socket))
            return;
    }
}

bool HttpResponder::ConnectionOpen(int index) const
{
    const QTcpSocket *socket = m_requestSockets.at(index);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QTcpSocket *HttpResponder::Answer(int index)
{
    // The flag makes a request count as answered once, however many calls follow. It counts even
    // when the socket is gone and null is returned.
    if (!m_answered.at(index)) {
        m_answered[index] = true;
        --m_unanswered;
    }
    return m_requestSockets.at(index);
}

void HttpResponder::Respond(int index, int status, const QByteArray &reason, const QByteArray &body)
{
    if (QTcpSocket *socket = Answer(index)) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
}

void HttpResponder::RespondRaw(int index, const QByteArray &bytes)
{
    if (QTcpSocket *socket = Answer(index)) {
        socket->write(bytes);
        // Pending bytes are still written before the connection closes, unlike with abort().
        socket->disconnectFromHost();
    }
}

void HttpResponder::BeginStream(int index, const QByteArray &extraHeaders)
{
    // With no length given, the client can tell the end of the body only by the close, so
    // EndStream must follow.
    if (QTcpSocket *socket = Answer(index))
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n" +
                      extraHeaders + "\r\n");
}

void HttpResponder::StreamPiece(int index, const QByteArray &piece)
{
    // Goes past Answer() because BeginStream has already counted the request as answered. The
    // flush sends the piece now instead of when the event loop next runs.
    if (QTcpSocket *socket = m_requestSockets.at(index)) {
        socket->write(piece);
        socket->flush();
    }
}

void HttpResponder::EndStream(int index)
{
    if (QTcpSocket *socket = m_requestSockets.at(index))
        socket->disconnectFromHost();
}

void HttpResponder::Drop(int index)
{
    if (QTcpSocket *socket = Answer(index))
        socket->disconnectFromHost();
}
