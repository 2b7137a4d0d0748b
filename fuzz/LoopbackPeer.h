#pragma once

// What the fuzz targets of the transports share: a peer on a loopback port of the fuzzer's own
// process that stands in for a proxy, an owner that records what a transport reports, and the
// input cut into the parts the peer sends. Nothing leaves the machine: the transports are pointed
// at the peer, never at an address from the input.
#include "FuzzCheck.h"
#include "shared/transport/GenericServerConnection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A loopback peer answers within a few turns of the event loop; the limit only ends a hang.
inline constexpr int SpinLimitMs = 2000;

// Turns the event loop until done() holds; false when it did not within the limit.
inline bool Spin(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(SpinLimitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// A few turns, enough for loopback bytes written before them to be read on the other side.
inline void Turns(int count = 3)
{
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The input as these targets read it: a byte of choices, then the parts the peer sends, each a
// length byte and at most 255 bytes, and the parts joined. None for an empty input.
struct TPeerInput
{
    std::uint8_t Choices = 0;
    std::vector<std::string> Parts;
    std::string Joined;
};

inline std::optional<TPeerInput> ReadPeerInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return std::nullopt;
    TPeerInput input{data[0], {}, {}};
    std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    while (!bytes.empty()) {
        const std::size_t length =
            std::min<std::size_t>(std::uint8_t(bytes.front()), bytes.size() - 1);
        input.Parts.emplace_back(bytes.substr(1, length));
        input.Joined += input.Parts.back();
        bytes.remove_prefix(1 + length);
    }
    return input;
}

// The transports work through Qt's event loop, which needs the application object.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

// One accepted connection at a time on a port that stays open for the whole fuzzing run. Once it
// has one, the peer refuses every further connection at once, as a proxy that has gone would: Qt
// tries a SOCKS 5 proxy a second time after a refused CONNECT, and that attempt must end too.
class TLoopbackPeer
{
public:
    TLoopbackPeer()
    {
        Check(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            if (m_socket)
                RefuseWaiting();
        });
    }

    quint16 Port() const { return m_server.serverPort(); }

    bool Accept()
    {
        if (!Spin([this] { return m_server.hasPendingConnections(); }))
            return false;
        m_socket.reset(m_server.nextPendingConnection());
        m_received.clear();
        return true;
    }
    bool Connected() const
    {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }

    // Everything the other side has sent on this connection so far.
    const std::string &Received()
    {
        if (m_socket)
            m_received += m_socket->readAll().toStdString();
        return m_received;
    }

    void Write(const std::string &bytes)
    {
        if (!Connected())
            return;
        m_socket->write(bytes.data(), qint64(bytes.size()));
        m_socket->flush();
    }

    void Close()
    {
        if (m_socket)
            m_socket->disconnectFromHost();
    }

    // Ends the connection for good and refuses any the transport made meanwhile.
    void Reset()
    {
        if (m_socket)
            m_socket->abort();
        m_socket.reset();
        RefuseWaiting();
    }

private:
    void RefuseWaiting()
    {
        while (QTcpSocket *other = m_server.nextPendingConnection()) {
            other->abort();
            delete other;
        }
    }

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_socket;
    std::string m_received;
};

// The transport's owner: records its events, takes the bytes the way a conversation does, and
// may free the transport from inside an event, which the transports must allow.
template <typename TTransport> class TTransportOwner
{
public:
    enum TFreeIn
    {
        Never,
        InConnected,
        InData,
        InClosed
    };

    explicit TTransportOwner(std::unique_ptr<TTransport> transport, TFreeIn freeIn = Never)
        : Transport(std::move(transport)), m_freeIn(freeIn)
    {
        Transport->OnSessionConnected = [this](TGenericServerConnection *) {
            Check(Closed == 0 && Connected == 0 && Received.empty());
            ++Connected;
            FreeIf(InConnected);
        };
        Transport->OnDataAvailable = [this](TGenericServerConnection *sender) {
            Check(Closed == 0 && Connected == 1);
            std::string data;
            sender->Receive(data);
            Received += data;
            FreeIf(InData);
        };
        Transport->OnSessionClosed = [this](TGenericServerConnection *sender) {
            Check(Closed == 0);
            ++Closed;
            ErrorText = sender->ErrorText;
            FreeIf(InClosed);
        };
    }

    std::unique_ptr<TTransport> Transport;
    int Connected = 0;
    int Closed = 0;
    std::string Received;
    std::string ErrorText;

private:
    void FreeIf(TFreeIn when)
    {
        if (m_freeIn == when && Transport)
            Transport.reset();
    }

    TFreeIn m_freeIn;
};
