#pragma once

#include "shared/LifeGuard.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

class QTcpSocket;

// One HTTP/1.0 request and its response on a connection of its own, which ends with it: no
// keep-alive, no cookies, no content encoding, no redirects followed. The response body reaches
// the owner piece by piece as it arrives, so a body that never ends (a stream) works as well as
// a short answer.
//
// The route is always explicit: NoProxy goes direct, Socks5Proxy through SOCKS 5, and
// HttpProxy sends the request to the proxy with the absolute URI in the request line (a
// Proxy-Authorization only when the proxy has a user name).
//
// Names are looked up through THostLookup, never by the socket: the server's when the request
// goes direct, the proxy's when one carries it (the proxy is given the server's name and resolves
// it itself). The addresses of a name are tried in turn until one answers; a name without any
// fails the exchange with the reason "Host not found".
//
// After OnFinished, or after Abort, no callback runs any more. A callback may abort the
// exchange; freeing it inside a callback must wait for the event loop (deleteLater).
class THttp10Exchange : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttp10Exchange)

public:
    // The status line and the header fields together; a longer head is not an answer.
    static constexpr qsizetype MaxHeaderBlock = 16 * 1024;

    explicit THttp10Exchange(QObject *parent = nullptr);
    ~THttp10Exchange() override;

    // ContentType and Body only for a request that carries a body.
    void Start(const QByteArray &method, const QUrl &url, const QNetworkProxy &route,
               const QByteArray &contentType = {}, const QByteArray &body = {});
    // Closes the connection at once; nothing is reported any more.
    void Abort();

    // The status line has been read and the header block is complete.
    std::function<void()> OnHead;
    std::function<void(const QByteArray &piece)> OnBody;
    // The response is complete (by its length or by the end of the connection), or the exchange
    // failed: Failed() tells which.
    std::function<void()> OnFinished;

    // 0 until a valid head came.
    int Status() const { return m_status; }
    // The reason phrase of the status line, or why no valid answer came.
    const QByteArray &Reason() const { return m_reason; }
    // The whole status line as it came, without its line end; empty until a valid head came.
    const QByteArray &StatusLine() const { return m_statusLine; }
    bool Failed() const { return m_failed; }
    // The peer answered, but not in HTTP (or with a head over the cap).
    bool ProtocolFault() const { return m_protocolFault; }

    // The parts of a request, exposed for the response parser's fuzz target as well.
    struct THead
    {
        int Status = 0;
        QByteArray Reason;
        QByteArray StatusLine;
        std::optional<qint64> ContentLength;
    };
    // Reads a complete header block (without its blank line). Returns nothing and names the
    // fault in error when the block is not a valid HTTP/1.x response head, or when it frames its
    // body the HTTP/1.1 way (a Transfer-Encoding, an interim 1xx answer), which a server must
    // not do to an HTTP/1.0 request and which would otherwise pass for body bytes.
    static std::optional<THead> ParseHead(const QByteArray &block, std::string &error);

private:
    void ConnectToNextAddress();
    void Read();
    void Ended();
    void Fail(const QByteArray &reason, bool protocolFault = false);
    void Finish();
    void Deliver(const QByteArray &piece);

    TLifeGuard m_lifeGuard;
    QTcpSocket *m_socket = nullptr;
    bool m_secure = false;
    bool m_viaHttpProxy = false;
    QString m_serverName;
    quint16 m_serverPort = 0;
    QNetworkProxy m_route;
    QList<QHostAddress> m_addresses;
    QByteArray m_request;
    bool m_connected = false;
    QByteArray m_buffer;
    bool m_headDone = false;
    bool m_done = false;
    bool m_failed = false;
    bool m_protocolFault = false;
    int m_status = 0;
    QByteArray m_reason;
    QByteArray m_statusLine;
    std::optional<qint64> m_remaining;
};
