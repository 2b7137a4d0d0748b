/*
 * Carries the server stream over one QTcpSocket: directly, through a SOCKS 4 handshake written out
 * here, or through Qt's own SOCKS 5 support. Connect creates the socket and requests a wake-up;
 * that wake-up starts the host lookup, whose addresses are then tried one by one until the socket
 * connects. m_phase tells which of these steps is under way and so how a wake-up or socket signal
 * is taken, while m_state is what the owner sees and moves only forward, ending at Closed.
 * Closures after a successful Connect come together in SocketSessionClosed, whether the socket
 * reported them or no socket was active.
 */
#include "shared/transport/SocketServerConnection.h"

#include "shared/ErrorReports.h"
#include "shared/transport/HostLookup.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

std::function<void(const std::string &text)> TSocketServerConnection::SocketTrace;

namespace {

void Trace(const std::string &text)
{
    if (TSocketServerConnection::SocketTrace)
        TSocketServerConnection::SocketTrace(text);
}

std::string StateName(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        return "wsClosed";
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        return "wsConnecting";
    case QAbstractSocket::ConnectedState:
        return "wsConnected";
    case QAbstractSocket::BoundState:
        return "wsBound";
    case QAbstractSocket::ListeningState:
        return "wsListening";
    case QAbstractSocket::ClosingState:
        return "wsClosing";
    }
    return "wsInvalidState";
}

const char Socks4Version = 4;
const char Socks4Connect = 1;
const char Socks4Granted = 90;
// A reply is complete at exactly this size. Its second byte holds the verdict; the other seven are
// read but not examined.
const std::size_t Socks4ReplySize = 8;

} // namespace

TSocketServerConnection::TSocketServerConnection(TConnectionSettings settings)
    : TGenericServerConnection(std::move(settings))
{
    Trace("TSocketServerConnection.Create('" + Settings().ServerHost + "', '" +
          std::to_string(Settings().ServerPort) + "')");
    // One wake-up serves both the first start and the move to a further address, told apart by
    // m_phase. After EndWithoutSocket neither condition holds, so a wake-up still pending then
    // does nothing.
    m_startConnecting.OnWakeUp = [this] {
        if (m_phase == TPhase::StartPending)
            StartConnecting();
        else if (m_phase == TPhase::SocketConnecting && !m_addresses.isEmpty())
            ConnectToNextAddress();
    };
}

TSocketServerConnection::~TSocketServerConnection()
{
    Trace("TSocketServerConnection.Destroy");
    // An owner that drops the connection before it closed still hears of the end here. In state
    // Closed the event has already fired.
    if (m_state != TState::Closed && OnSessionClosed) {
        Trace("  >>OnSessionClosed");
        // The owner's handler runs inside a destructor, which must not throw.
        try {
            Fire(OnSessionClosed);
        } catch (const std::exception &e) {
            ReportException(e, PRAVEL_CODE_LOCATION());
        }
        Trace("  <<OnSessionClosed");
    }
    if (m_socket) {
        // The signals are cut first: abort changes the socket's state at once, which would
        // otherwise call SocketStateChanged on an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        DisposePlatformObject(m_socket);
    }
}

bool TSocketServerConnection::Connect()
{
    Trace("TSocketServerConnection.Connect");
    // An object serves one attempt only, since m_socket is not reset after a failure or a closure.
    PRAVEL_ASSERT(!m_socket);
    m_socket = new QTcpSocket;
    m_socket->setReadBufferSize(ReadAhead);
    // Without a SOCKS server named, the level alone sends nothing through a proxy.
    const TSocksLevel socks =
        Settings().SocksServer.empty() ? TSocksLevel::None : Settings().SocksLevel;
    m_viaSocks4 = socks == TSocksLevel::Socks4;
    m_viaSocks5 = socks == TSocksLevel::Socks5;
    connect(m_socket, &QAbstractSocket::connected, this, &TSocketServerConnection::SocketConnected);
    connect(m_socket, &QIODevice::readyRead, this, &TSocketServerConnection::SocketReadyRead);
    // No separate handler for disconnection is needed: a failed attempt and a lost connection both
    // show as a change to UnconnectedState.
    connect(m_socket, &QAbstractSocket::stateChanged, this,
            &TSocketServerConnection::SocketStateChanged);
    Trace("Before connect:  " + StateName(m_socket->state()));
    try {
        PrepareConnecting();
    } catch (const std::exception &e) {
        // The reason is stored before the event fires, so that the handler can read it. In this
        // case OnSessionClosed runs inside Connect, before false is returned.
        ErrorText = "TSocketServerConnection.Connect, " + ClassNameOf(e) + ", " + e.what();
        Failure = TConnectionFailure::InvalidSetting;
        Trace("Exception " + ClassNameOf(e) + " " + e.what());
        Trace("After connect:  " + StateName(m_socket->state()));
        Fire(OnSessionClosed);
        return false;
    }
    Trace("After connect:  " + StateName(m_socket->state()));
    return true;
}

// The settings are checked before the phase changes and the wake-up is requested, so an exception
// from a check leaves no attempt scheduled.
void TSocketServerConnection::PrepareConnecting()
{
    RequirePort(Settings().ServerPort, "Server port");
    // An explicit choice, so that no application-wide or system proxy ever carries the stream.
    m_socket->setProxy(m_viaSocks5 ? Socks5Proxy() : QNetworkProxy(QNetworkProxy::NoProxy));
    if (m_viaSocks4)
        RequirePort(Settings().SocksPort, "SOCKS port");
    m_phase = TPhase::StartPending;
    m_startConnecting.RequestWakeUp();
}

void TSocketServerConnection::StartConnecting()
{
    if (m_phase != TPhase::StartPending)
        return;
    // Set before LookUp, which for a literal address continues at once and moves the phase on;
    // setting it afterwards would undo that.
    m_phase = TPhase::Lookup;
    // SOCKS 4 takes two lookups in a row: the server's address, which goes into the request, and
    // then the proxy's, to which the socket connects.
    if (m_viaSocks4)
        LookUp(Settings().ServerHost,
               [this](const QList<QHostAddress> &addresses) { Socks4TargetLookedUp(addresses); });
    else
        // A SOCKS 5 proxy is given the server's name; only the proxy's own is looked up here.
        LookUp(m_viaSocks5 ? Settings().SocksServer : Settings().ServerHost,
               [this](const QList<QHostAddress> &addresses) { ConnectToAddresses(addresses); });
}

void TSocketServerConnection::LookUp(const std::string &name,
                                     std::function<void(const QList<QHostAddress> &)> then)
{
    const auto resolved = [this, then = std::move(then)](const QList<QHostAddress> &addresses) {
        if (addresses.isEmpty()) {
            ErrorText = "DNS error";
            Failure = TConnectionFailure::DnsError;
            EndWithoutSocket();
            return;
        }
        then(addresses);
    };
    const QString text = QString::fromStdString(name);
    QHostAddress literal;
    if (literal.setAddress(text)) {
        resolved({literal});
        return;
    }
    // Each lookup remembers its own number. If lookup 1 is running when Close is called,
    // EndWithoutSocket raises the counter to 2, and the late answer no longer matches and is
    // dropped.
    const quint64 serial = ++m_lookupSerial;
    THostLookup::Current().Lookup(
        text, this, [this, serial, resolved](const QList<QHostAddress> &addresses) {
            if (serial == m_lookupSerial && m_phase == TPhase::Lookup && m_state != TState::Closed)
                resolved(addresses);
        });
}

// Keeps the server's first IPv4 address, in host byte order, and goes on to look up the proxy,
// still in phase Lookup. With IPv6 addresses alone the attempt ends as ProxyRefused, with
// ErrorText left empty.
void TSocketServerConnection::Socks4TargetLookedUp(const QList<QHostAddress> &addresses)
{
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_socks4Target = address.toIPv4Address();
            LookUp(Settings().SocksServer,
                   [this](const QList<QHostAddress> &proxies) { ConnectToAddresses(proxies); });
            return;
        }
    }
    // SOCKS 4 carries IPv4 addresses only.
    EndWithoutSocket();
}

void TSocketServerConnection::ConnectToAddresses(const QList<QHostAddress> &addresses)
{
    m_addresses = addresses;
    m_phase = TPhase::SocketConnecting;
    ConnectToNextAddress();
}

// Needs a non-empty m_addresses, which LookUp and the wake-up handler both ensure. The address
// leaves the list before the socket starts, so a failure reported from inside the call sees only
// the addresses still untried.
void TSocketServerConnection::ConnectToNextAddress()
{
    const QHostAddress address = m_addresses.takeFirst();
    // The socket may report back from inside these calls; nothing of ours may follow them.
    if (m_viaSocks5) {
        QNetworkProxy proxy = Socks5Proxy();
        // Only the proxy's host is replaced by the address being tried; the server still goes to
        // the proxy by name.
        proxy.setHostName(address.toString());
        m_socket->setProxy(proxy);
        m_socket->connectToHost(QString::fromStdString(Settings().ServerHost),
                                Settings().ServerPort);
    } else {
        m_socket->connectToHost(address,
                                m_viaSocks4 ? Settings().SocksPort : Settings().ServerPort);
    }
}

void TSocketServerConnection::Socks4ReadReply()
{
    // Asks only for the bytes still missing, so that stream data behind the reply stays in the
    // socket. If 5 bytes came first, the next read takes at most 3.
    m_socks4Reply += m_socket->read(Socks4ReplySize - m_socks4Reply.size()).toStdString();
    if (m_socks4Reply.size() < Socks4ReplySize)
        return;
    if (m_socks4Reply[1] != Socks4Granted) {
        // The abort brings UnconnectedState, and SocketStateChanged reports the closure. As the
        // phase is no longer SocketConnecting, no further address is tried after a refusal.
        m_socket->abort();
        return;
    }
    m_phase = TPhase::Streaming;
    // The connected handler may close the connection or destroy this object, so both are checked
    // before the members are used again.
    const TLifeGuard::TToken alive = LifeToken();
    SocketSessionConnected();
    // Server bytes that came in the same piece as the reply wait in the socket.
    if (alive.Alive() && m_state == TState::Connected && m_socket->bytesAvailable() > 0)
        SocketDataAvailable();
}

// Ends an attempt when no socket activity will report the end. Raising the serial, emptying the
// list and resetting the phase disarm a running lookup and a pending wake-up before the owner's
// handler runs.
void TSocketServerConnection::EndWithoutSocket()
{
    ++m_lookupSerial;
    m_addresses.clear();
    m_phase = TPhase::Unstarted;
    SocketSessionClosed();
}

void TSocketServerConnection::Send(const std::string &data)
{
    PRAVEL_ASSERT(m_state != TState::NotConnected);
    // Once the connection is closed, data is dropped silently; only sending before it was
    // established counts as a caller's error.
    if (m_state == TState::Connected)
        m_socket->write(data.data(), static_cast<qint64>(data.size()));
}

void TSocketServerConnection::Close()
{
    Trace("TSocketServerConnection.Close");
    if (!m_socket || m_state == TState::Closed)
        return;
    // A closed attempt tries no further address.
    m_addresses.clear();
    // The unconnected case covers the turn between one failed address and the next. The other two
    // branches leave the report to SocketStateChanged. disconnectFromHost first writes out what is
    // pending, while a second Close during that time finds ClosingState and aborts.
    if (m_phase == TPhase::StartPending || m_phase == TPhase::Lookup ||
        m_socket->state() == QAbstractSocket::UnconnectedState)
        EndWithoutSocket();
    else if (m_socket->state() != QAbstractSocket::ConnectedState)
        // Qt only notes a close while connecting and carries it out once the connection stands,
        // which a silent proxy or an unreachable server may never let happen.
        m_socket->abort();
    else
        m_socket->disconnectFromHost();
}

void TSocketServerConnection::Receive(std::string &data)
{
    data.clear();
    // Until the stream is open, what the socket holds may belong to the proxy's reply and must not
    // be handed out.
    if (m_phase != TPhase::Streaming)
        return;
    // Read straight into data, whose capacity a steady reader reuses.
    data.resize(static_cast<std::size_t>(m_socket->bytesAvailable()));
    const qint64 read = m_socket->read(data.data(), static_cast<qint64>(data.size()));
    // A read error returns -1, which becomes an empty result instead of a huge size.
    data.resize(static_cast<std::size_t>(std::max<qint64>(read, 0)));
}

void TSocketServerConnection::SocketConnected()
{
    const auto scope = HandlingPlatformEvent();
    // Without SOCKS 4 the connected socket already reaches the server; with it, only the proxy has
    // been reached and must still grant the request.
    if (!m_viaSocks4) {
        m_phase = TPhase::Streaming;
        SocketSessionConnected();
        return;
    }
    const quint16 port = Settings().ServerPort;
    const quint32 address = m_socks4Target;
    std::string request{Socks4Version,
                        Socks4Connect,
                        static_cast<char>(port >> 8),
                        static_cast<char>(port & 0xff),
                        static_cast<char>(address >> 24),
                        static_cast<char>((address >> 16) & 0xff),
                        static_cast<char>((address >> 8) & 0xff),
                        static_cast<char>(address & 0xff)};
    request += Settings().SocksUsercode;
    // The zero byte ends the user code and is needed even when that is empty.
    request += '\0';
    m_phase = TPhase::Socks4Reply;
    m_socket->write(request.data(), static_cast<qint64>(request.size()));
}

void TSocketServerConnection::SocketReadyRead()
{
    const auto scope = HandlingPlatformEvent();
    if (m_phase == TPhase::Socks4Reply)
        Socks4ReadReply();
    else if (m_phase == TPhase::Streaming)
        SocketDataAvailable();
}

void TSocketServerConnection::SocketStateChanged(QAbstractSocket::SocketState newState)
{
    const auto scope = HandlingPlatformEvent();
    // Qt passes only the new state, so the previous one is kept here for the trace.
    const auto oldState = std::exchange(m_socketState, newState);
    SocketChangeState(oldState, newState);
    if (newState != QAbstractSocket::UnconnectedState || m_state == TState::Closed)
        return;
    // Another address is tried only while the socket is still connecting; a connection lost later
    // is a closure.
    if (m_phase == TPhase::SocketConnecting && !m_addresses.isEmpty() &&
        AnotherAddressMayAnswer(m_socket->error())) {
        m_startConnecting.RequestWakeUp();
        return;
    }
    SocketSessionClosed();
}

void TSocketServerConnection::SocketSessionConnected()
{
    Trace("TSocketServerConnection.SocketSessionConnected");
    if (m_state != TState::NotConnected)
        return;
    // Set before the event, so that the handler can already send.
    m_state = TState::Connected;
    Fire(OnSessionConnected);
}

void TSocketServerConnection::SocketSessionClosed()
{
    Trace("TSocketServerConnection.SocketSessionClosed");
    // A reason found earlier, such as DnsError, is kept, and the end of an established session is
    // not classed as a failure to connect.
    if (m_state == TState::NotConnected && Failure == TConnectionFailure::None)
        Failure = FailureBeforeConnecting();
    m_state = TState::Closed;
    Fire(OnSessionClosed);
}

TConnectionFailure TSocketServerConnection::FailureBeforeConnecting() const
{
    if (!m_viaSocks4 && !m_viaSocks5)
        return TConnectionFailure::Refused;
    // Only SOCKS 5 asks for credentials; SOCKS 4's user code is not a password.
    return m_socket->error() == QAbstractSocket::ProxyAuthenticationRequiredError
               ? TConnectionFailure::ProxyAuthentication
               : TConnectionFailure::ProxyRefused;
}

void TSocketServerConnection::SocketDataAvailable()
{
    // The event carries no bytes; the handler fetches them with Receive.
    Fire(OnDataAvailable);
}

void TSocketServerConnection::SocketChangeState(QAbstractSocket::SocketState oldState,
                                                QAbstractSocket::SocketState newState)
{
    Trace("ChangeState " + StateName(oldState) + " -> " + StateName(newState));
}
