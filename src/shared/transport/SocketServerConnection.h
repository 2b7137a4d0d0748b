#pragma once

#include "shared/WakeMeSoon.h"
#include "shared/transport/GenericServerConnection.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <string>

class QTcpSocket;

// The server stream over one TCP connection, directly or through a SOCKS 4 or SOCKS 5 proxy.
//
// Connect only checks the settings; the socket starts on the next turn of the event loop, so
// that neither the outcome nor a host lookup can come back from inside Connect. Host names are
// looked up by THostLookup (off the GUI thread) and their addresses tried in turn until one
// answers. A name that cannot be resolved (the server's, the SOCKS proxy's, or the server's for
// SOCKS 4, which needs an address) ends the attempt with ErrorText "DNS error" set before
// OnSessionClosed; every other failure after a true Connect leaves ErrorText empty and says in
// Failure whether the server or the proxy refused. Through
// SOCKS 5 the proxy resolves the server's name itself and reports only "host unreachable",
// which cannot be told apart from a routing failure, so that case is an ordinary closure.
class TSocketServerConnection : public QObject, public TGenericServerConnection
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSocketServerConnection)

public:
    enum class TState
    {
        NotConnected,
        Connected,
        Closed
    };

    // At most this much is read ahead of Receive. A reader that falls behind leaves the rest to
    // the system, whose full buffer then holds the server back; the closure is seen once the
    // bytes before it were taken.
    static constexpr qint64 ReadAhead = 1024 * 1024;

    // To Settings.ServerHost and Settings.ServerPort.
    explicit TSocketServerConnection(TConnectionSettings settings);
    ~TSocketServerConnection() override;

    bool Connect() override;
    void Send(const std::string &data) override;
    void Close() override;
    void Receive(std::string &data) override;

    TState State() const { return m_state; }

    // Receives a text at every step of every socket connection; unassigned, the texts go
    // nowhere.
    static std::function<void(const std::string &text)> SocketTrace;

private:
    // What runs beneath State: the socket, or before it the lookup and after it the SOCKS 4
    // handshake, which are ours because Qt has no SOCKS 4.
    enum class TPhase
    {
        Unstarted,
        StartPending,
        Lookup,
        SocketConnecting,
        Socks4Reply,
        Streaming
    };

    void PrepareConnecting();
    void StartConnecting();
    void LookUp(const std::string &name, std::function<void(const QList<QHostAddress> &)> then);
    void Socks4TargetLookedUp(const QList<QHostAddress> &addresses);
    void ConnectToAddresses(const QList<QHostAddress> &addresses);
    void ConnectToNextAddress();
    void Socks4ReadReply();
    void EndWithoutSocket();

    void SocketConnected();
    void SocketReadyRead();
    void SocketStateChanged(QAbstractSocket::SocketState newState);

    void SocketSessionConnected();
    void SocketSessionClosed();
    // Refused, or through a proxy the proxy's refusal or its demand for credentials.
    TConnectionFailure FailureBeforeConnecting() const;
    void SocketDataAvailable();
    void SocketChangeState(QAbstractSocket::SocketState oldState,
                           QAbstractSocket::SocketState newState);

    QTcpSocket *m_socket = nullptr;
    TState m_state = TState::NotConnected;
    TPhase m_phase = TPhase::Unstarted;
    QAbstractSocket::SocketState m_socketState = QAbstractSocket::UnconnectedState;
    bool m_viaSocks4 = false;
    bool m_viaSocks5 = false;
    quint32 m_socks4Target = 0;
    // Changed to forget the answer of a lookup still under way.
    quint64 m_lookupSerial = 0;
    // Where the socket goes next when the present attempt fails: the server's or the proxy's.
    QList<QHostAddress> m_addresses;
    std::string m_socks4Reply;
    // The socket starts on the next turn, so that no event fires inside a Connect that succeeds;
    // the next address is tried on the turn after a failed one, outside the socket's signals.
    TWakeMeSoon m_startConnecting;
};
