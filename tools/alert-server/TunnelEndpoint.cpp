/*
 * Reads one HTTP request from each connection and turns it into session traffic. Accept gives a
 * socket a buffer, Read collects header and body there, and the finished request goes to
 * OpenTunnel or Post. The two meet through a random token: OpenTunnel files the session under it
 * in m_tunnels, and Post, arriving on another connection, finds the session by it. A tunnel lasts
 * as long as its GET socket; after that its token gets a 404.
 */
#include "TunnelEndpoint.h"

#include "AlertServer.h"
#include "ClientSession.h"
#include "TcpEndpoint.h"

#include "shared/transport/P64.h"
#include "shared/StringStringHashtables.h"
#include "shared/wire/UrlEncode.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#include <charconv>

namespace {

const qsizetype MaxHeader = 16 * 1024;
// A P64 chunk of 6000 bytes is 8000 characters; the rest is the form around it.
const qsizetype MaxBody = 64 * 1024;
// Used both to build the URL a client is given and to recognise the POSTs that come back to it.
const QByteArray PostPath = "/post/";

} // namespace

TTunnelEndpoint::TTunnelEndpoint(TAlertServer &server) : m_owner(server)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TTunnelEndpoint::Accept);
}

bool TTunnelEndpoint::Listen(const QHostAddress &address, quint16 port, QString &error)
{
    if (m_server.listen(address, port))
        return true;
    error = QStringLiteral("cannot listen for the HTTP tunnel on %1:%2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(m_server.errorString());
    return false;
}

void TTunnelEndpoint::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Indexing creates the empty buffer. That the entry exists is what tells Read that this
        // socket's request is still incomplete.
        m_buffers[socket];
        connect(socket, &QIODevice::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            // Does nothing when Read has already taken the entry out. The socket is sending this
            // signal, so its deletion has to wait for the event loop.
            m_buffers.erase(socket);
            socket->deleteLater();
        });
    }
}

void TTunnelEndpoint::Read(QTcpSocket *socket)
{
    const auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end()) {
        // A tunnel's GET connection: the client sends nothing more on it.
        socket->readAll();
        return;
    }
    QByteArray &data = buffer->second;
    data += socket->readAll();
    // Nothing is consumed until the request is whole: if the body comes in a later segment than
    // the header, the header is simply parsed again on the next call.
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (data.size() > MaxHeader) {
            m_buffers.erase(buffer);
            Answer(socket, 431, "Request Header Fields Too Large");
        }
        return;
    }
    TRequest request;
    qsizetype contentLength = 0;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // value() gives an empty string for a part that is missing, so a garbled request line ends in
    // the 405 below.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.Method = requestLine.value(0);
    request.Target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "host")
            request.Host = value;
        else if (name == "content-length")
            contentLength = value.toLongLong();
    }
    // A missing or unreadable length counts as 0, a request without a body. An oversized one is
    // refused on its announcement, before the body is awaited.
    if (contentLength < 0 || contentLength > MaxBody) {
        m_buffers.erase(buffer);
        Answer(socket, 413, "Content Too Large");
        return;
    }
    if (data.size() < headerEnd + 4 + contentLength)
        return;
    request.Body = data.mid(headerEnd + 4, contentLength);
    // From here on Read throws away what the socket still brings. data refers into the erased
    // entry and must not be used below; request holds its own bytes.
    m_buffers.erase(buffer);
    if (request.Method == "GET")
        OpenTunnel(socket, request);
    else if (request.Method == "POST")
        Post(socket, request);
    else
        Answer(socket, 405, "Method Not Allowed");
}

void TTunnelEndpoint::OpenTunnel(QTcpSocket *socket, const TRequest &request)
{
    const QByteArray token = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                             QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    // Without a Host header the URL names the address and port on which this client reached the
    // server.
    const QByteArray host = request.Host.isEmpty() ? socket->localAddress().toString().toLatin1() +
                                                         ':' + QByteArray::number(Port())
                                                   : request.Host;
    // The session may use its link after the socket has been deleted; the guard is null then and
    // the three functions do nothing.
    const QPointer<QTcpSocket> guard(socket);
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
            TTcpEndpoint::ResetConnection(guard);
    };
    TClientSession *const session = m_owner.NewSession(
        QStringLiteral("http"),
        QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()),
        std::move(link));
    m_tunnels[token.toStdString()] = TTunnel{session, 0};
    connect(socket, &QAbstractSocket::disconnected, this,
            [this, key = token.toStdString(), guarded = QPointer<TClientSession>(session)] {
                // The token goes first, so that no POST finds a session that is being ended.
                m_tunnels.erase(key);
                m_owner.EndSession(guarded, QStringLiteral("tunnel GET ended"));
            });
    // An answer without a length: the body is the stream and runs until the connection ends.
    socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                  "Cache-Control: no-store\r\n\r\n");
    // Written to the socket directly and not through the session, so these two lines stand outside
    // the compressed stream.
    socket->write("PRAVEL-TUNNEL " + QByteArray::number(session->Id()) + "\r\nhttp://" + host +
                  PostPath + token + "\r\n");
}

void TTunnelEndpoint::Post(QTcpSocket *socket, const TRequest &request)
{
    if (!request.Target.startsWith(PostPath)) {
        Answer(socket, 404, "Not Found");
        return;
    }
    const auto tunnel = m_tunnels.find(request.Target.mid(PostPath.size()).toStdString());
    if (tunnel == m_tunnels.end() || !tunnel->second.Session) {
        Answer(socket, 404, "Not Found");
        return;
    }
    THashTable form(0);
    ParseQueryString(request.Body.toStdString(), form);
    const std::string sequenceText = form.Get("sequence");
    int sequence = -1;
    // The whole text must be a number: an empty one fails with an error, and "12x" stops before
    // the x, so both get a 400.
    const auto [end, error] =
        std::from_chars(sequenceText.data(), sequenceText.data() + sequenceText.size(), sequence);
    const std::optional<std::string> bytes = P64Decode(form.Get("body"));
    if (error != std::errc() || end != sequenceText.data() + sequenceText.size() || !bytes) {
        Answer(socket, 400, "Bad Request");
        return;
    }
    TTunnel &open = tunnel->second;
    // With NextSequence at 3, piece 4 gets a 409 because 3 has not arrived, piece 3 is taken, and
    // piece 2 is only acknowledged.
    if (sequence > open.NextSequence) {
        Answer(socket, 409, "Conflict");
        return;
    }
    if (sequence == open.NextSequence) {
        // Counted before the call, and open is not touched after it: should the session close its
        // link in there, the disconnect may erase this tunnel's entry.
        ++open.NextSequence;
        open.Session->ReceiveUpward(*bytes);
    }
    Answer(socket, 200, "OK", "OK");
}

void TTunnelEndpoint::Answer(QTcpSocket *socket, int status, const QByteArray &reason,
                             const QByteArray &body)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Qt sends what is still queued before it disconnects, so the answer goes out whole; the
    // handler set in Accept then deletes the socket.
    socket->disconnectFromHost();
}
