/*
 * Two server ends behind one interface, picked by Create, let a test drive a plain socket
 * transport and an HTTP tunnel with the same steps. The socket peer takes its first connection as
 * the stream, while the tunnel peer sends downward bytes on the answer to a GET and gathers upward
 * bytes from numbered POSTs. Both work from event callbacks, so counters and received bytes change
 * only as the event loop runs. Write and End need a stream that has already reached the peer.
 */
#include "TransportPeer.h"

#include "HttpResponder.h"
#include "TestSupport.h"
#include "shared/transport/HttpTunnel.h"
#include "shared/transport/P64.h"
#include "shared/transport/SocketServerConnection.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// A TCP listener whose first accepted connection is the stream; later ones are counted and their
// senders recorded, but their bytes are not read.
class SocketPeer : public TransportPeer
{
public:
    explicit SocketPeer(bool listening)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so the queue is drained until
            // it yields null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                m_senders.push_back(socket->peerAddress());
                if (m_stream)
                    continue;
                m_stream = socket;
                QObject::connect(socket, &QIODevice::readyRead, &m_server,
                                 [this, socket] { m_upward += socket->readAll().toStdString(); });
            }
        });
        if (listening)
            m_server.listen(QHostAddress::LocalHost, 0);
    }

    TConnectionSettings Settings() const override
    {
        TConnectionSettings settings;
        settings.ServerHost = "127.0.0.1";
        // The dead port is held in either case but handed out only when the server does not
        // listen, so a connection attempt is refused.
        settings.ServerPort = m_server.isListening() ? m_server.serverPort() : m_dead.Port();
        return settings;
    }
    std::unique_ptr<TGenericServerConnection>
    MakeTransport(TConnectionSettings settings) const override
    {
        return std::make_unique<TSocketServerConnection>(std::move(settings));
    }

    bool Reached() const override { return m_stream != nullptr; }
    bool StreamOpen() const override
    {
        // The pointer test comes first because a QPointer turns null when its socket is deleted.
        return m_stream && m_stream->state() == QAbstractSocket::ConnectedState;
    }
    int Connections() const override { return m_connections; }
    std::vector<QHostAddress> Senders() const override { return m_senders; }
    // The clamp keeps a peer without connections at 0 instead of -1; three connections give 2
    // strays.
    int StrayRequests() const override { return std::max(0, m_connections - 1); }

    void Write(const QByteArray &bytes) override { m_stream->write(bytes); }
    std::string Upward() const override { return m_upward; }
    void End() override { m_stream->disconnectFromHost(); }

private:
    QTcpServer m_server;
    DeadLoopbackPort m_dead;
    QPointer<QTcpSocket> m_stream;
    int m_connections = 0;
    std::vector<QHostAddress> m_senders;
    std::string m_upward;
};

// Answers the GET with the opening lines at once and every POST with 200.
class TunnelPeer : public TransportPeer
{
public:
    explicit TunnelPeer(bool listening) : m_listening(listening)
    {
        // Runs for each request the responder reports. A GET opens the downward stream and stays
        // unfinished until End; anything else is handled as an upward chunk.
        m_responder.OnRequest = [this](int index) {
            const HttpResponder::Request &request = m_responder.Requests[index];
            if (request.Method == "GET") {
                // Kept as the index of the stream's request, which Write, StreamOpen and End use;
                // a later GET would replace it.
                m_get = index;
                m_responder.BeginStream(index);
                // The opening is two lines, each ended by CRLF: the tunnel greeting and the
                // absolute URL for the POSTs.
                m_responder.StreamPiece(
                    index, "PRAVEL TUNNEL 1\r\n" +
                               m_responder.Url(QStringLiteral("/post")).toEncoded() + "\r\n");
                return;
            }
            // The content type is tested first, so a wrongly typed POST never reaches TakeChunk
            // and uses up no sequence number. A stray is still answered with 200 and shows only in
            // the count.
            if (request.Header("Content-Type") != "application/x-www-form-urlencoded" ||
                !TakeChunk(request.Body))
                ++m_strays;
            // A little late, which leaves room for a second POST to overtake, were one sent too
            // early.
            QTimer::singleShot(5, &m_responder,
                               [this, index] { m_responder.Respond(index, 200, "OK"); });
        };
    }

    TConnectionSettings Settings() const override
    {
        TConnectionSettings settings;
        settings.UseHttpTunnel = true;
        settings.HttpTunnelUrl =
            m_listening ? m_responder.Url(QStringLiteral("/tunnel")).toString().toStdString()
                        : "http://127.0.0.1:" + std::to_string(m_dead.Port()) + "/tunnel";
        // Unset, every POST still out at the tunnel's next tick would be aborted.
        settings.SendTimeout = std::chrono::seconds(60);
        return settings;
    }
    std::unique_ptr<TGenericServerConnection>
    MakeTransport(TConnectionSettings settings) const override
    {
        return std::make_unique<THttpTunnel>(std::move(settings));
    }

    // The index starts at -1, as 0 is a valid request index.
    bool Reached() const override { return m_get >= 0; }
    bool StreamOpen() const override { return m_get >= 0 && m_responder.ConnectionOpen(m_get); }
    int Connections() const override { return m_responder.Connections(); }
    int StrayRequests() const override { return m_strays; }
    int MostPostsAtOnce() const override { return m_responder.MostUnanswered(); }
    std::vector<QHostAddress> Senders() const override
    {
        std::vector<QHostAddress> senders;
        for (const HttpResponder::Request &request : m_responder.Requests)
            senders.push_back(request.Peer);
        return senders;
    }
    std::vector<QByteArray> ViaHeaders() const override
    {
        std::vector<QByteArray> headers;
        bool posted = false;
        for (const HttpResponder::Request &request : m_responder.Requests) {
            // The exchange runs only for a POST: the first finds false and is kept, later ones
            // find true and are skipped. GET, POST, POST thus yields two headers, with an empty
            // entry where a request had no Via.
            if (request.Method == "POST" && std::exchange(posted, true))
                continue;
            headers.push_back(request.Header("Via"));
        }
        return headers;
    }

    void Write(const QByteArray &bytes) override { m_responder.StreamPiece(m_get, bytes); }
    std::string Upward() const override { return m_upward; }
    void End() override { m_responder.EndStream(m_get); }

private:
    // "sequence=N&body=P64" with the next number; false for anything else.
    bool TakeChunk(const QByteArray &form)
    {
        // The "&" right after the number makes the match exact: while 1 is expected,
        // "sequence=10&body=" does not pass.
        const QByteArray prefix = "sequence=" + QByteArray::number(m_nextSequence) + "&body=";
        if (!form.startsWith(prefix))
            return false;
        const std::optional<std::string> bytes = P64Decode(form.mid(prefix.size()).toStdString());
        if (!bytes)
            return false;
        // State changes only after a successful decode, so a rejected chunk leaves the expected
        // number as it was. Once chunk 0 is taken, a repeated 0 fails because 1 is now expected.
        m_upward += *bytes;
        ++m_nextSequence;
        return true;
    }

    HttpResponder m_responder;
    DeadLoopbackPort m_dead;
    bool m_listening;
    int m_get = -1;
    int m_nextSequence = 0;
    int m_strays = 0;
    std::string m_upward;
};

} // namespace

std::unique_ptr<TransportPeer> TransportPeer::Create(Kind kind, bool listening)
{
    if (kind == Kind::Socket)
        return std::make_unique<SocketPeer>(listening);
    // Every kind other than Socket gets the tunnel peer, so a new Kind needs its own branch above.
    return std::make_unique<TunnelPeer>(listening);
}
