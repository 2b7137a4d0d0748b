/*
 * Builds compressed byte streams and plays them to clients over loopback. TDownwardStream runs one
 * deflate state over all its frames and gathers the output until Take hands it over. THostilePeer
 * writes such bytes to a connection as soon as it is accepted, without waiting for a request, and
 * stores what comes back by connection index. Scripts has to be filled before a client connects,
 * because it is read at that moment.
 */
#include "HostilePeer.h"

#include "shared/wire/MessageToServer.h"
#include "shared/wire/ZLibEx.h"

#include <QTcpSocket>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

struct TDownwardStream::TState
{
    z_stream Stream{};
};

TDownwardStream::TDownwardStream() : m_state(std::make_unique<TState>())
{
    // The fastest level: the tests send hundreds of megabytes of repeated bytes.
    deflateInit(&m_state->Stream, Z_BEST_SPEED);
}

TDownwardStream::~TDownwardStream()
{
    deflateEnd(&m_state->Stream);
}

void TDownwardStream::Frame(std::int32_t messageId, std::string_view body)
{
    char header[8];
    const std::int32_t length = std::int32_t(body.size());
    // Little-endian on the wire, as on every machine these tests run on.
    std::memcpy(header, &messageId, 4);
    std::memcpy(header + 4, &length, 4);
    // The header needs no flush of its own, as the sync flush after the body pushes both out. Id 3
    // with a 5-byte body gives the header bytes 03 00 00 00 05 00 00 00.
    Deflate(std::string_view(header, sizeof header), Z_NO_FLUSH);
    Deflate(body, Z_SYNC_FLUSH);
}

void TDownwardStream::Finish()
{
    Deflate({}, Z_FINISH);
}

std::string TDownwardStream::Take()
{
    // Only the output is handed over; the deflate state goes on, so later frames continue the same
    // stream and cannot be decoded without the earlier bytes.
    return std::exchange(m_bytes, {});
}

void TDownwardStream::Deflate(std::string_view data, int flush)
{
    z_stream &stream = m_state->Stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    char buffer[65536];
    int result = Z_OK;
    // A full buffer means deflate may hold more output, so it is called again with the same flush.
    // Z_FINISH has to be repeated until the stream reports its end.
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = deflate(&stream, flush);
        m_bytes.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
}

bool THostilePeer::Listen(bool ipv6)
{
    m_ipv6 = ipv6;
    connect(&m_server, &QTcpServer::newConnection, this, &THostilePeer::Accept);
    // Port 0 lets the system pick a free port, so Address() is of use only after this.
    return m_server.listen(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, 0);
}

std::string THostilePeer::Address() const
{
    const std::string port = std::to_string(m_server.serverPort());
    return m_ipv6 ? "[::1]:" + port : "127.0.0.1:" + port;
}

std::string THostilePeer::Upward(int connection) const
{
    const std::string &bytes = m_upward.at(connection);
    if (bytes.size() <= ServerPreamble.size())
        return {};
    TZLibDecompressor decompressor;
    try {
        decompressor.Write(std::string_view(bytes).substr(ServerPreamble.size()));
    } catch (const std::exception &) {
        // What decoded before the failure is still there.
    }
    return decompressor.Output;
}

void THostilePeer::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const std::size_t index = m_upward.size();
        m_upward.emplace_back();
        socket->setParent(this);
        // Captures the index rather than a reference to the string, because m_upward can
        // reallocate when another connection is added.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
            const QByteArray bytes = socket->readAll();
            m_upward[index].append(bytes.constData(), std::size_t(bytes.size()));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (Scripts.empty())
            continue;
        // With two scripts, connections 0, 1 and 2 get scripts 0, 1 and 1.
        const TScript &script = Scripts[std::min(index, Scripts.size() - 1)];
        socket->write(script.Bytes.data(), qint64(script.Bytes.size()));
        if (script.Close)
            socket->disconnectFromHost(); // after the bytes are out
    }
}
