#include "shared/transport/HttpTunnel.h"

#include "shared/ErrorReports.h"
#include "shared/transport/P64.h"

#include "shared/transport/Http10Exchange.h"

#include <algorithm>
#include <utility>

namespace {

const int TimerInterval = 100;
const int MaxNetFailures = 3;
// A request that has ended leaves its client ready; the texts about ended POSTs say so.
const int ClientReady = 0;
const char LineEnd[] = "\r\n";

bool IsHttpUrl(const QUrl &url)
{
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::string StatusText(const THttp10Exchange *exchange)
{
    return exchange ? std::to_string(exchange->Status()) + ", " + exchange->Reason().toStdString()
                    : "0, ";
}

} // namespace

THttpTunnel::THttpTunnel(TConnectionSettings settings, TNow now)
    : TGenericServerConnection(std::move(settings)), m_now(std::move(now))
{
    m_wakeUp.OnWakeUp = [this] { CheckForSend(); };
    m_timer.setInterval(TimerInterval);
    connect(&m_timer, &QTimer::timeout, this, &THttpTunnel::TimerTick);
    m_timer.start();
}

THttpTunnel::~THttpTunnel()
{
    // The owner's handler runs inside a destructor, which must not throw.
    try {
        Close();
    } catch (const std::exception &e) {
        ReportException(e, PRAVEL_CODE_LOCATION());
    }
}

bool THttpTunnel::Connect()
{
    PRAVEL_ASSERT(m_state == TState::Idle);
    m_state = TState::Connecting;
    try {
        m_route = Route();
        const std::string &text = Settings().HttpTunnelUrl;
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        if (!IsHttpUrl(url))
            throw EInvalidConnectionSetting("'" + text + "' is not an HTTP URL");
        m_receiveReply = new THttp10Exchange;
        m_receiveReply->OnHead = [this] { ReceiveClientHead(); };
        m_receiveReply->OnBody = [this](const QByteArray &piece) {
            const auto scope = HandlingPlatformEvent();
            ReceiveClientDocData(piece.toStdString());
        };
        m_receiveReply->OnFinished = [this] { ReceiveClientRequestDone(); };
        m_receiveReply->Start("GET", url, m_route);
    } catch (const std::exception &e) {
        ErrorText = "THttpTunnel.Connect, " + ClassNameOf(e) + ", " + e.what() + ", " +
                    StatusText(m_receiveReply);
        Failure = TConnectionFailure::InvalidSetting;
        Close();
        return false;
    }
    return true;
}

QNetworkProxy THttpTunnel::Route() const
{
    // Always an explicit choice, so that no application-wide or system proxy carries the tunnel.
    const TConnectionSettings &settings = Settings();
    if (!settings.Proxy.empty())
        return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(settings.Proxy),
                             RequirePort(settings.ProxyPort, "HTTP proxy port"),
                             QString::fromStdString(settings.ProxyUsername),
                             QString::fromStdString(settings.ProxyPassword));
    switch (settings.SocksLevel) {
    case TSocksLevel::Socks5:
        return Socks5Proxy();
    case TSocksLevel::Socks4:
        throw EInvalidConnectionSetting(
            "SOCKS 4 cannot carry the HTTP tunnel; use SOCKS 5 or an HTTP proxy");
    case TSocksLevel::None:
        break;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

void THttpTunnel::Send(const std::string &data)
{
    PRAVEL_ASSERT(m_state == TState::Connected || m_state == TState::Closed);
    if (m_state != TState::Connected)
        return;
    m_outgoing += data;
    m_wakeUp.RequestWakeUp();
}

void THttpTunnel::Receive(std::string &data)
{
    if (m_state != TState::Connected && m_state != TState::Closed)
        return;
    // A swap keeps both buffers' capacity for the next receive.
    data.clear();
    data.swap(m_received);
}

void THttpTunnel::Close()
{
    if (m_state == TState::Closed)
        return;
    // The GET never brought the opening lines: nobody took it, or the proxy did not pass it on.
    if (m_state == TState::Connecting && Failure == TConnectionFailure::None)
        Failure = m_route.type() == QNetworkProxy::NoProxy ? TConnectionFailure::Refused
                                                           : TConnectionFailure::ProxyRefused;
    m_state = TState::Closed;
    for (THttp10Exchange *exchange :
         {std::exchange(m_receiveReply, nullptr), std::exchange(m_sendReply, nullptr)}) {
        if (!exchange)
            continue;
        exchange->Abort();
        // The exchange may be the one whose callback is running.
        DisposePlatformObject(exchange);
    }
    m_sendState = TSendState::Stopped;
    Fire(OnSessionClosed);
}

void THttpTunnel::ReceiveClientHead()
{
    const auto scope = HandlingPlatformEvent();
    // Only a 200 carries the stream; any other answer (a proxy's refusal, an error page) ends
    // the attempt before its body could pass for the opening lines. Its status line is the
    // reason the conversation ends with, and the only clue to a proxy wanting credentials.
    if (m_receiveReply->Status() != 200)
        CloseBeforeConnecting("Tunnel refused: " + m_receiveReply->StatusLine().toStdString());
}

void THttpTunnel::CloseBeforeConnecting(const std::string &reason)
{
    ErrorText = reason;
    Failure = TConnectionFailure::TunnelRefused;
    const TLifeGuard::TToken alive = LifeToken();
    FireDebugMessage(reason);
    if (alive.Alive())
        Close();
}

void THttpTunnel::ReceiveClientDocData(const std::string &piece)
{
    m_received += piece;
    if (m_state == TState::Connecting) {
        const std::size_t first = m_received.find(LineEnd);
        const std::size_t second =
            first == std::string::npos ? first : m_received.find(LineEnd, first + 2);
        if (second == std::string::npos) {
            if (m_received.size() > MaxOpeningLines) {
                const TLifeGuard::TToken alive = LifeToken();
                FireDebugMessage("Tunnel opening lines longer than " +
                                 std::to_string(MaxOpeningLines) + " bytes");
                if (alive.Alive())
                    Close();
            }
            return;
        }
        const std::string postUrl = m_received.substr(first + 2, second - first - 2);
        m_postUrl = QUrl::fromEncoded(QByteArray::fromStdString(postUrl));
        m_received.erase(0, second + 2);
        m_state = TState::Connected;
        const TLifeGuard::TToken alive = LifeToken();
        Fire(OnSessionConnected);
        if (!alive.Alive())
            return;
    }
    if (m_state == TState::Connected && !m_received.empty())
        Fire(OnDataAvailable);
}

void THttpTunnel::ReceiveClientRequestDone()
{
    const auto scope = HandlingPlatformEvent();
    if (m_receiveReply->ProtocolFault())
        CloseBeforeConnecting("Tunnel answer not understood: " +
                              m_receiveReply->Reason().toStdString());
    else
        Close();
}

void THttpTunnel::CheckForSend()
{
    switch (m_sendState) {
    case TSendState::Idle: {
        if (m_outgoing.empty())
            return;
        const std::size_t size = std::min(MaxChunk, m_outgoing.size());
        m_sendBody = "sequence=" + std::to_string(m_sequence) +
                     "&body=" + P64Encode(std::string_view(m_outgoing).substr(0, size));
        m_outgoing.erase(0, size);
        break;
    }
    case TSendState::RetryDue:
        break;
    case TSendState::Posting:
    case TSendState::Stopped:
        return;
    }
    StartPost();
}

void THttpTunnel::StartPost()
{
    m_sendDeadline = m_now() + Settings().SendTimeout;
    m_sendState = TSendState::Posting;
    try {
        if (!IsHttpUrl(m_postUrl))
            throw EInvalidConnectionSetting("'" + m_postUrl.toString().toStdString() +
                                            "' from the server is not an HTTP URL");
        // A redirect is not followed: a redirected POST would come back as a GET whose 200
        // passed for a delivered chunk.
        m_sendReply = new THttp10Exchange;
        m_sendReply->OnFinished = [this] {
            SendClientRequestDone(m_sendReply->Failed() ? 0 : m_sendReply->Status(),
                                  m_sendReply->Reason().toStdString());
        };
        m_sendReply->Start("POST", m_postUrl, m_route, "application/x-www-form-urlencoded",
                           QByteArray::fromStdString(m_sendBody));
    } catch (const std::exception &e) {
        ReportException(e, "HttpTunnels, THttpTunnel.CheckForSend");
        m_sendState = TSendState::Stopped;
        const TLifeGuard::TToken alive = LifeToken();
        FireDebugMessage("Unexpected Exception:  THttpTunnel.CheckForSend, " + ClassNameOf(e) +
                         ", " + e.what() + ", " + StatusText(m_sendReply));
        if (alive.Alive())
            Close();
    }
}

void THttpTunnel::SendClientRequestDone(int status, const std::string &reason)
{
    const auto scope = HandlingPlatformEvent();
    if (THttp10Exchange *exchange = std::exchange(m_sendReply, nullptr)) {
        exchange->Abort();
        DisposePlatformObject(exchange);
    }
    const std::string details =
        std::to_string(status) + ", " + reason + ", state: " + std::to_string(ClientReady);
    m_sendState = TSendState::Idle;
    if (status == 200) {
        if (m_failureCount > 0)
            --m_failureCount;
        ++m_sequence;
        m_wakeUp.RequestWakeUp();
        return;
    }
    if (++m_failureCount > MaxNetFailures) {
        const TLifeGuard::TToken alive = LifeToken();
        FireDebugMessage("ERROR sending data to server:  " + details);
        if (alive.Alive())
            Close();
        return;
    }
    m_sendState = TSendState::RetryDue;
    m_wakeUp.RequestWakeUp();
    FireDebugMessage("Error sending data to server:  " + details);
}

void THttpTunnel::TimerTick()
{
    if (m_sendState == TSendState::Posting && m_sendReply && m_now() > m_sendDeadline)
        SendClientRequestDone(0, "no answer before the send timeout");
}
