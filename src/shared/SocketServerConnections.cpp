/*
 * Carries a server session over a QTcpSocket: directly, through Qt's SOCKS 5 support, or through a
 * SOCKS 4 handshake done by hand. Connect creates and wires the socket but leaves the connecting
 * to a wake-up. From then on the socket's signals move m_phase, which tells how arriving bytes are
 * to be read, while m_state records what the owner has been told. With SOCKS 4 the target's name
 * is looked up first, then the proxy is dialled, and the session counts as connected once the
 * reply grants it. An owner's handler may destroy the connection, so code that goes on after
 * firing one needs a life token.
 */
#include "SocketServerConnections.h"

#include "MiscDebugWindows.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <utility>

std::function<void(const std::string &Text)> TSocketServerConnection::SocketTrace;

namespace {

void Trace(const std::string &text)
{
    if (TSocketServerConnection::SocketTrace)
        TSocketServerConnection::SocketTrace(text);
}

// Looking up and connecting share a name, so the step from one to the other is traced as
// "wsConnecting -> wsConnecting". A value outside the enumeration falls through to the last
// return.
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
const std::size_t Socks4ReplySize = 8;

} // namespace

TSocketServerConnection::TSocketServerConnection(TConnectionSettings settings)
    : TGenericServerConnection(std::move(settings))
{
    Trace("TSocketServerConnection.Create('" + Settings().ServerHost + "', '" +
          std::to_string(Settings().ServerPort) + "')");
    m_startConnecting.OnWakeUp = [this] { StartConnecting(); };
}

TSocketServerConnection::~TSocketServerConnection()
{
    Trace("TSocketServerConnection.Destroy");
    // Unless the state is already Closed, destruction itself tells the owner of the end, even if
    // no session was ever established.
    if (m_state != TState::Closed && OnSessionClosed) {
        Trace("  >>OnSessionClosed");
        // The owner's handler runs inside a destructor, which must not throw.
        try {
            Fire(OnSessionClosed);
        } catch (const std::exception &e) {
            ReportException(e, "SocketServerConnections, TSocketServerConnection.Destroy");
        }
        Trace("  <<OnSessionClosed");
    }
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    // Signals are cut before the abort, since abort changes the socket's state and would otherwise
    // call back into a half-destroyed object.
    if (m_wsocket1) {
        m_wsocket1->disconnect(this);
        m_wsocket1->abort();
        DisposePlatformObject(m_wsocket1);
    }
}

bool TSocketServerConnection::Connect()
{
    Trace("TSocketServerConnection.Connect");
    // The socket is kept until the destructor, so one object serves one Connect.
    PRAVEL_ASSERT(!m_wsocket1);
    m_wsocket1 = new QTcpSocket;
    // Without a SOCKS server named, the level alone sends nothing through a proxy.
    const TSocksLevel socks =
        Settings().SocksServer.empty() ? TSocksLevel::None : Settings().SocksLevel;
    m_viaSocks4 = socks == TSocksLevel::Socks4;
    m_viaSocks5 = socks == TSocksLevel::Socks5;
    connect(m_wsocket1, &QAbstractSocket::connected, this,
            &TSocketServerConnection::SocketConnected);
    connect(m_wsocket1, &QIODevice::readyRead, this, &TSocketServerConnection::SocketReadyRead);
    connect(m_wsocket1, &QAbstractSocket::stateChanged, this,
            &TSocketServerConnection::SocketStateChanged);
    Trace("Before connect:  " + StateName(m_wsocket1->state()));
    try {
        PrepareConnecting();
    } catch (const std::exception &e) {
        ErrorText = "TSocketServerConnection.Connect, " + ClassNameOf(e) + ", " + e.what();
        Trace("Exception " + ClassNameOf(e) + " " + e.what());
        Trace("After connect:  " + StateName(m_wsocket1->state()));
        // The handler may destroy this object; nothing but the return may follow.
        Fire(OnSessionClosed);
        return false;
    }
    Trace("After connect:  " + StateName(m_wsocket1->state()));
    return true;
}

// Holds the checks that can throw, so that a bad setting is reported by Connect's return value
// before any connecting begins.
void TSocketServerConnection::PrepareConnecting()
{
    RequirePort(Settings().ServerPort, "Server port");
    // An explicit choice, so that no application-wide or system proxy ever carries the stream.
    m_wsocket1->setProxy(m_viaSocks5 ? Socks5Proxy() : QNetworkProxy(QNetworkProxy::NoProxy));
    // With SOCKS 4 this class dials the proxy itself, so the port is checked here, while Connect
    // can still return false.
    if (m_viaSocks4)
        RequirePort(Settings().SocksPort, "SOCKS port");
    m_phase = TPhase::StartPending;
    m_startConnecting.RequestWakeUp();
}

void TSocketServerConnection::StartConnecting()
{
    // A Close between the request and the wake-up has set the phase back to Unstarted, and then
    // there is nothing left to start.
    if (m_phase != TPhase::StartPending)
        return;
    const QString host = QString::fromStdString(Settings().ServerHost);
    if (m_viaSocks4) {
        m_phase = TPhase::Socks4Lookup;
        m_lookupId =
            QHostInfo::lookupHost(host, this, &TSocketServerConnection::Socks4TargetLookedUp);
        return;
    }
    m_phase = TPhase::SocketConnecting;
    // The socket may report back from inside this call; nothing of ours may follow it.
    m_wsocket1->connectToHost(host, Settings().ServerPort);
}

void TSocketServerConnection::Socks4TargetLookedUp(const QHostInfo &info)
{
    if (m_phase != TPhase::Socks4Lookup || m_state == TState::Closed)
        return;
    // The lookup has been answered, so there is no longer anything for Close or the destructor to
    // abort.
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        ErrorText = "DNS error";
        EndWithoutSocket();
        return;
    }
    // The first IPv4 address in the list is taken; later ones are not tried if it fails.
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_socks4Target = address.toIPv4Address();
            m_phase = TPhase::SocketConnecting;
            m_wsocket1->connectToHost(QString::fromStdString(Settings().SocksServer),
                                      Settings().SocksPort);
            return;
        }
    }
    // SOCKS 4 carries IPv4 addresses only.
    EndWithoutSocket();
}

// Collects the fixed 8-byte reply, which may come in pieces: after 5 bytes the next read asks for
// 3 at most. Reading no further leaves the server's own bytes in the socket for Receive.
void TSocketServerConnection::Socks4ReadReply()
{
    m_socks4Reply += m_wsocket1->read(Socks4ReplySize - m_socks4Reply.size()).toStdString();
    if (m_socks4Reply.size() < Socks4ReplySize)
        return;
    if (m_socks4Reply[1] != Socks4Granted) {
        // The abort leads to SocketStateChanged, which tells the owner of the end.
        m_wsocket1->abort();
        return;
    }
    // Set before the owner hears of the connection, because Receive hands out nothing in any other
    // phase.
    m_phase = TPhase::Streaming;
    // The connected handler may destroy or close this connection. The token must be asked first,
    // since reading m_state of a destroyed object is already an error.
    const TLifeGuard::TToken alive = LifeToken();
    WSocket1SessionConnected();
    // Server bytes that came in the same piece as the reply wait in the socket.
    if (alive.Alive() && m_state == TState::Connected && m_wsocket1->bytesAvailable() > 0)
        WSocket1DataAvailable();
}

// Ends an attempt whose socket was never told to connect. Such a socket changes no state, so no
// signal would report the end.
void TSocketServerConnection::EndWithoutSocket()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(std::exchange(m_lookupId, -1));
    m_phase = TPhase::Unstarted;
    WSocket1SessionClosed();
}

bool TSocketServerConnection::LookupFailed() const
{
    switch (m_wsocket1->error()) {
    case QAbstractSocket::ProxyNotFoundError:
        return true;
    // With SOCKS 5 this error can also be the proxy's answer about the target. With SOCKS 4 it
    // concerns the proxy's own name, as the target is looked up separately.
    case QAbstractSocket::HostNotFoundError:
        return !m_viaSocks5;
    default:
        return false;
    }
}

// Data sent after the end is dropped silently. During a SOCKS 4 handshake the state is still
// NotConnected, so the assertion also keeps the owner's data out of it.
void TSocketServerConnection::Send(const std::string &Data)
{
    PRAVEL_ASSERT(m_state != TState::NotConnected);
    if (m_state == TState::Connected)
        m_wsocket1->write(Data.data(), static_cast<qint64>(Data.size()));
}

void TSocketServerConnection::Close()
{
    Trace("TSocketServerConnection.Close");
    if (!m_wsocket1 || m_state == TState::Closed)
        return;
    // The first two ways can fire OnSessionClosed before Close returns. disconnectFromHost first
    // sends what is still queued; a second Close meanwhile finds ClosingState and aborts, which
    // drops the unsent rest.
    if (m_phase == TPhase::StartPending || m_phase == TPhase::Socks4Lookup)
        EndWithoutSocket();
    else if (m_wsocket1->state() != QAbstractSocket::ConnectedState)
        // Qt only notes a close while connecting and carries it out once the connection stands,
        // which a silent proxy or an unreachable server may never let happen.
        m_wsocket1->abort();
    else
        m_wsocket1->disconnectFromHost();
}

void TSocketServerConnection::Receive(std::string &Data)
{
    Data.clear();
    if (m_phase != TPhase::Streaming)
        return;
    const QByteArray bytes = m_wsocket1->readAll();
    Data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TSocketServerConnection::SocketConnected()
{
    const auto scope = HandlingPlatformEvent();
    // Without SOCKS 4 this signal means the server itself is reached, Qt having dealt with any
    // SOCKS 5 proxy. With SOCKS 4 only the proxy is.
    if (!m_viaSocks4) {
        m_phase = TPhase::Streaming;
        WSocket1SessionConnected();
        return;
    }
    const quint16 port = Settings().ServerPort;
    const quint32 address = m_socks4Target;
    // Port and address go high byte first: port 443 is 0x01BB and is sent as 0x01, 0xBB.
    std::string request{Socks4Version,
                        Socks4Connect,
                        static_cast<char>(port >> 8),
                        static_cast<char>(port & 0xff),
                        static_cast<char>(address >> 24),
                        static_cast<char>((address >> 16) & 0xff),
                        static_cast<char>((address >> 8) & 0xff),
                        static_cast<char>(address & 0xff)};
    request += Settings().SocksUsercode;
    // The zero byte ends the user field, whose length is not sent. With no usercode the request is
    // 9 bytes long.
    request += '\0';
    m_phase = TPhase::Socks4Reply;
    m_wsocket1->write(request.data(), static_cast<qint64>(request.size()));
}

void TSocketServerConnection::SocketReadyRead()
{
    const auto scope = HandlingPlatformEvent();
    if (m_phase == TPhase::Socks4Reply)
        Socks4ReadReply();
    else if (m_phase == TPhase::Streaming)
        WSocket1DataAvailable();
}

void TSocketServerConnection::SocketStateChanged(QAbstractSocket::SocketState newState)
{
    const auto scope = HandlingPlatformEvent();
    const auto oldState = std::exchange(m_socketState, newState);
    WSocket1ChangeState(oldState, newState);
    // A failed attempt and an ended session both arrive here as UnconnectedState. The Closed test
    // keeps the end from being reported twice.
    if (newState != QAbstractSocket::UnconnectedState || m_state == TState::Closed)
        return;
    if (LookupFailed())
        ErrorText = "DNS error";
    WSocket1SessionClosed();
}

void TSocketServerConnection::WSocket1SessionConnected()
{
    Trace("TSocketServerConnection.WSocket1SessionConnected");
    if (m_state != TState::NotConnected)
        return;
    // Set before the handler runs, so that the owner can Send from inside it.
    m_state = TState::Connected;
    Fire(OnSessionConnected);
}

void TSocketServerConnection::WSocket1SessionClosed()
{
    Trace("TSocketServerConnection.WSocket1SessionClosed");
    // Set before the handler runs: if the owner destroys the connection there, the destructor sees
    // Closed and does not fire again.
    m_state = TState::Closed;
    Fire(OnSessionClosed);
}

void TSocketServerConnection::WSocket1DataAvailable()
{
    Fire(OnDataAvailable);
}

void TSocketServerConnection::WSocket1ChangeState(QAbstractSocket::SocketState oldState,
                                                  QAbstractSocket::SocketState newState)
{
    Trace("ChangeState " + StateName(oldState) + " -> " + StateName(newState));
}
