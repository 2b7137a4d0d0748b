#pragma once

#include "shared/WakeMeSoon.h"
#include "shared/transport/GenericServerConnection.h"

#include <QNetworkProxy>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

class THttp10Exchange;

// The server stream over nothing but HTTP/1.0, each request on a connection of its own: downward in
// the body of one long GET, whose first two lines name the URL for the upward direction; upward in
// numbered form POSTs of P64 text, one at a time and strictly in order, each retried with the same
// number and body until it succeeds or failures outnumber successes by four.
//
// Reaches the server directly, through an HTTP proxy (which wins) or through SOCKS 5. SOCKS 4
// cannot carry it: such a setting makes Connect fail instead of going around the proxy.
class THttpTunnel : public QObject, public TGenericServerConnection
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpTunnel)

public:
    enum class TState
    {
        Idle,
        Connecting,
        Connected,
        Closed
    };
    enum class TSendState
    {
        Idle,
        RetryDue,
        Posting,
        Stopped
    };
    using TClock = std::chrono::steady_clock;
    // The clock for the POST deadline; a test hands in one it can move.
    using TNow = std::function<TClock::time_point()>;

    // To Settings.HttpTunnelUrl.
    explicit THttpTunnel(TConnectionSettings settings, TNow now = &TClock::now);
    ~THttpTunnel() override;

    bool Connect() override;
    void Send(const std::string &data) override;
    void Close() override;
    void Receive(std::string &data) override;

    TState State() const { return m_state; }
    TSendState SendState() const { return m_sendState; }
    int Sequence() const { return m_sequence; }
    int FailureCount() const { return m_failureCount; }

    // The largest slice of the upward stream in one POST.
    static constexpr std::size_t MaxChunk = 6000;
    // Opening lines longer than this are not a tunnel; the GET is given up.
    static constexpr std::size_t MaxOpeningLines = 64 * 1024;

private:
    QNetworkProxy Route() const;
    void CheckForSend();
    void StartPost();
    void ReceiveClientHead();
    void ReceiveClientDocData(const std::string &piece);
    void ReceiveClientRequestDone();
    // Ends an attempt the GET's answer refused, with the reason as ErrorText and debug text.
    void CloseBeforeConnecting(const std::string &reason);
    void SendClientRequestDone(int status, const std::string &reason);
    void TimerTick();

    TState m_state = TState::Idle;
    std::string m_received;
    std::string m_outgoing;
    int m_sequence = 0;
    TSendState m_sendState = TSendState::Idle;
    TWakeMeSoon m_wakeUp;
    QTimer m_timer;
    TNow m_now;
    TClock::time_point m_sendDeadline;
    QNetworkProxy m_route;
    THttp10Exchange *m_receiveReply = nullptr;
    THttp10Exchange *m_sendReply = nullptr;
    QUrl m_postUrl;
    std::string m_sendBody;
    int m_failureCount = 0;
};
