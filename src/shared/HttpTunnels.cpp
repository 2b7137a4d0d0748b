/*
 * Carries a two-way byte stream over HTTP: one long GET brings the server's bytes, and a series of
 * POSTs takes ours. The GET opens with two lines, the second being the URL for the POSTs; once
 * both are in, the tunnel is connected and the rest is data. Send only queues, and CheckForSend
 * cuts the queue into numbered chunks, with one POST under way at a time, so the order holds. A
 * failed chunk is posted again unchanged until too many failures add up. The end of the GET, a
 * lasting failure or the owner leads to Close, which drops both requests and fires
 * OnSessionClosed.
 */
#include "shared/HttpTunnels.h"

#include "shared/MiscDebugWindows.h"
#include "shared/P64.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// Milliseconds between looks at the POST's deadline, so an overdue POST is aborted up to about one
// interval late.
const int TimerInterval = 100;
// The tunnel closes when the count goes above this. A success takes back one failure, not all:
// after 3 failures and a success the count is 2, and two more failures in a row make 4 and close
// it.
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

// 0 stands for no reply or no status received; Connect relies on the null case when it fails
// before the GET exists.
int StatusCode(const QNetworkReply *reply)
{
    return reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

std::string ReasonPhrase(const QNetworkReply *reply)
{
    if (!reply)
        return {};
    const QByteArray phrase =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (!phrase.isEmpty() || reply->error() == QNetworkReply::NoError)
        return phrase.toStdString();
    // No answer came (refused, aborted, proxy failure): Qt's text is the only reason there is.
    return reply->errorString().toStdString();
}

std::string StatusText(const QNetworkReply *reply)
{
    return std::to_string(StatusCode(reply)) + ", " + ReasonPhrase(reply);
}

// The stream is already compressed: a proxy told that the client takes a content encoding may
// hold the endless GET back to compress it. No cookie is sent or kept either, since the tunnel
// is no browser session.
QNetworkRequest TunnelRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

} // namespace

THttpTunnel::THttpTunnel(TConnectionSettings settings, TNow now)
    : TGenericServerConnection(std::move(settings)), m_now(std::move(now)),
      m_receiveClient(new QNetworkAccessManager), m_sendClient(new QNetworkAccessManager)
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
        ReportException(e, "HttpTunnels, THttpTunnel.Destroy");
    }
    // Goes after Close, which has let go of the replies these managers own. The owner may free the
    // tunnel from inside a reply's signal, and then the deletion waits for the event loop.
    DisposePlatformObject(m_receiveClient);
    DisposePlatformObject(m_sendClient);
}

bool THttpTunnel::Connect()
{
    PRAVEL_ASSERT(m_state == TState::Idle);
    m_state = TState::Connecting;
    try {
        ConfigureClient(*m_sendClient);
        ConfigureClient(*m_receiveClient);
        const std::string &text = Settings().HttpTunnelUrl;
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        if (!IsHttpUrl(url))
            throw EInvalidConnectionSetting("'" + text + "' is not an HTTP URL");
        m_receiveReply = m_receiveClient->get(TunnelRequest(url));
        connect(m_receiveReply, &QIODevice::readyRead, this, &THttpTunnel::ReceiveClientReadyRead);
        connect(m_receiveReply, &QNetworkReply::finished, this,
                &THttpTunnel::ReceiveClientRequestDone);
    } catch (const std::exception &e) {
        // Must come before Close, which clears m_receiveReply and fires the event whose handler
        // may read this text. If the GET was never made, the text ends in "0, ".
        ErrorText = "THttpTunnel.Connect, " + ClassNameOf(e) + ", " + e.what() + ", " +
                    StatusText(m_receiveReply);
        Close();
        return false;
    }
    return true;
}

void THttpTunnel::ConfigureClient(QNetworkAccessManager &client) const
{
    // Always an explicit choice, so that no application-wide or system proxy carries the tunnel.
    const TConnectionSettings &settings = Settings();
    // An HTTP proxy wins: when one is set, the SOCKS settings are not looked at, not even an
    // unusable SOCKS 4.
    if (!settings.Proxy.empty()) {
        client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy,
                                      QString::fromStdString(settings.Proxy),
                                      RequirePort(settings.ProxyPort, "HTTP proxy port"),
                                      QString::fromStdString(settings.ProxyUsername),
                                      QString::fromStdString(settings.ProxyPassword)));
        return;
    }
    switch (settings.SocksLevel) {
    case TSocksLevel::Socks5:
        client.setProxy(Socks5Proxy());
        return;
    case TSocksLevel::Socks4:
        throw EInvalidConnectionSetting(
            "SOCKS 4 cannot carry the HTTP tunnel; use SOCKS 5 or an HTTP proxy");
    case TSocksLevel::None:
        client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
}

void THttpTunnel::Send(const std::string &Data)
{
    PRAVEL_ASSERT(m_state == TState::Connected || m_state == TState::Closed);
    if (m_state != TState::Connected)
        return;
    m_outgoing += Data;
    // Nothing is posted here. Data sent before CheckForSend runs shares a chunk, and data sent
    // during a POST waits until SendClientRequestDone asks for the next wake-up.
    m_wakeUp.RequestWakeUp();
}

void THttpTunnel::Receive(std::string &Data)
{
    // Until the tunnel is connected the buffer holds the opening lines, which are not the owner's
    // data. After the closure the last bytes can still be fetched.
    if (m_state != TState::Connected && m_state != TState::Closed)
        return;
    Data = std::exchange(m_received, {});
}

void THttpTunnel::Close()
{
    if (m_state == TState::Closed)
        return;
    // Set before anything else, so that a second Close from the owner's handler returns at once
    // and the session is closed once.
    m_state = TState::Closed;
    for (QNetworkReply *reply :
         {std::exchange(m_receiveReply, nullptr), std::exchange(m_sendReply, nullptr)}) {
        if (!reply)
            continue;
        // abort makes the reply emit finished; still connected, that would run the done handlers
        // after their members were set to null.
        reply->disconnect(this);
        reply->abort();
        // The reply may be the one whose signal is being handled; its manager deletes it at the
        // latest.
        reply->deleteLater();
    }
    m_sendState = TSendState::Stopped;
    // Stays last, as the handler may free the tunnel.
    Fire(OnSessionClosed);
}

void THttpTunnel::ReceiveClientReadyRead()
{
    // Named so that it lives to the end of the method: if an event handler frees the tunnel, the
    // network managers, and the reply now emitting, outlast this signal.
    const auto scope = HandlingPlatformEvent();
    ReceiveClientDocData(m_receiveReply->readAll().toStdString());
}

void THttpTunnel::ReceiveClientDocData(const std::string &piece)
{
    m_received += piece;
    if (m_state == TState::Connecting) {
        // The whole buffer is searched, so a line end split between two pieces is found. For
        // "A\r\nURL\r\nxyz", first is 1 and second is 6; the URL is the 3 bytes from 3, and
        // erasing 8 bytes leaves "xyz" as data.
        const std::size_t first = m_received.find(LineEnd);
        const std::size_t second =
            first == std::string::npos ? first : m_received.find(LineEnd, first + 2);
        if (second == std::string::npos) {
            if (m_received.size() > MaxOpeningLines) {
                QPointer<THttpTunnel> alive(this);
                FireDebugMessage("Tunnel opening lines longer than " +
                                 std::to_string(MaxOpeningLines) + " bytes");
                if (alive)
                    Close();
            }
            return;
        }
        const std::string postUrl = m_received.substr(first + 2, second - first - 2);
        // Not checked here: StartPost refuses a URL that is not HTTP, so a bad one closes the
        // tunnel at the first chunk sent.
        m_postUrl = QUrl::fromEncoded(QByteArray::fromStdString(postUrl));
        m_received.erase(0, second + 2);
        m_state = TState::Connected;
        QPointer<THttpTunnel> alive(this);
        Fire(OnSessionConnected);
        if (!alive)
            return;
    }
    // The handler of OnSessionConnected may have closed the tunnel or fetched the data already.
    if (m_state == TState::Connected && !m_received.empty())
        Fire(OnDataAvailable);
}

void THttpTunnel::ReceiveClientRequestDone()
{
    const auto scope = HandlingPlatformEvent();
    QPointer<THttpTunnel> alive(this);
    // Takes the last bytes before Close gives the reply up.
    if (m_receiveReply->bytesAvailable() > 0)
        ReceiveClientDocData(m_receiveReply->readAll().toStdString());
    if (alive)
        Close();
}

void THttpTunnel::CheckForSend()
{
    switch (m_sendState) {
    case TSendState::Idle: {
        if (m_outgoing.empty())
            return;
        const std::size_t size = std::min(MaxChunk, m_outgoing.size());
        // The body is kept in m_sendBody until its POST succeeds, so a retry carries the same
        // bytes and the same sequence number, even if more data has been queued since.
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
    // Set anew for each attempt, so a retry gets the full timeout.
    m_sendDeadline = m_now() + Settings().SendTimeout;
    m_sendState = TSendState::Posting;
    try {
        if (!IsHttpUrl(m_postUrl))
            throw EInvalidConnectionSetting("'" + m_postUrl.toString().toStdString() +
                                            "' from the server is not an HTTP URL");
        QNetworkRequest request = TunnelRequest(m_postUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/x-www-form-urlencoded"));
        // A redirected POST comes back as a GET whose 200 would pass for a delivered chunk.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        m_sendReply = m_sendClient->post(request, QByteArray::fromStdString(m_sendBody));
        connect(m_sendReply, &QNetworkReply::finished, this, &THttpTunnel::SendClientRequestDone);
    } catch (const std::exception &e) {
        ReportException(e, "HttpTunnels, THttpTunnel.CheckForSend");
        m_sendState = TSendState::Stopped;
        QPointer<THttpTunnel> alive(this);
        FireDebugMessage("Unexpected Exception:  THttpTunnel.CheckForSend, " + ClassNameOf(e) +
                         ", " + e.what() + ", " + StatusText(m_sendReply));
        if (alive)
            Close();
    }
}

void THttpTunnel::SendClientRequestDone()
{
    const auto scope = HandlingPlatformEvent();
    // Cleared first, so that neither TimerTick nor Close touches a reply that has ended.
    QNetworkReply *reply = std::exchange(m_sendReply, nullptr);
    reply->deleteLater();
    const bool failed = reply->error() != QNetworkReply::NoError || StatusCode(reply) != 200;
    // False only when Qt reports no error and there is no status code; such a failure is counted
    // and retried, but without a message.
    const bool anyCode = reply->error() != QNetworkReply::NoError || StatusCode(reply) != 0;
    const std::string details = StatusText(reply) + ", state: " + std::to_string(ClientReady);
    m_sendState = TSendState::Idle;
    if (!failed) {
        if (m_failureCount > 0)
            --m_failureCount;
        ++m_sequence;
        m_wakeUp.RequestWakeUp();
        return;
    }
    if (++m_failureCount > MaxNetFailures) {
        QPointer<THttpTunnel> alive(this);
        FireDebugMessage("ERROR sending data to server:  " + details);
        if (alive)
            Close();
        return;
    }
    // State and wake-up come before the message, whose handler may free the tunnel; nothing of the
    // tunnel is used after it.
    m_sendState = TSendState::RetryDue;
    m_wakeUp.RequestWakeUp();
    if (anyCode)
        FireDebugMessage("Error sending data to server:  " + details);
}

void THttpTunnel::TimerTick()
{
    // Qt reports the abort as the POST's end, a failure that is counted and retried.
    if (m_sendState == TSendState::Posting && m_sendReply && m_now() > m_sendDeadline)
        m_sendReply->abort();
}
