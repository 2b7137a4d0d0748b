#pragma once

#include <QObject>
#include <QTcpServer>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QTcpSocket;

// A compressed downward stream built frame by frame, as a server writes it: every frame is
// sync-flushed at once, and Finish ends the stream, which a real server never does.
class TDownwardStream
{
public:
    TDownwardStream();
    ~TDownwardStream();
    TDownwardStream(const TDownwardStream &) = delete;
    TDownwardStream &operator=(const TDownwardStream &) = delete;

    void Frame(std::int32_t messageId, std::string_view body);
    void Finish();
    // Plain bytes after the end, which nothing can decode any more.
    void Raw(std::string_view bytes) { m_bytes.append(bytes); }
    std::string Take();

private:
    void Deflate(std::string_view data, int flush);

    struct TState;
    std::unique_ptr<TState> m_state;
    std::string m_bytes;
};

// A server on a loopback port that sends each connection a scripted downward stream the moment
// it connects, whatever the client asks, and records what the client sends up. It stands in for
// a broken or hostile alert server.
class THostilePeer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THostilePeer)

public:
    struct TScript
    {
        std::string Bytes;
        // Closes the connection once the bytes are out.
        bool Close = false;
    };

    THostilePeer() = default;

    // On ::1 when ipv6 is set, else on 127.0.0.1; false when it cannot listen.
    bool Listen(bool ipv6 = false);
    // "127.0.0.1:PORT" or "[::1]:PORT".
    std::string Address() const;

    // Connection n (from 0) gets Scripts[n]; later connections get the last one.
    std::vector<TScript> Scripts;

    int Connections() const { return int(m_upward.size()); }
    // The request frames connection n sent, decompressed, after the preamble.
    std::string Upward(int connection) const;
    // Every byte connection n sent, as it came.
    std::size_t UpwardBytes(int connection) const { return m_upward.at(connection).size(); }

private:
    void Accept();

    QTcpServer m_server;
    bool m_ipv6 = false;
    std::vector<std::string> m_upward;
};
