#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QTcpSocket;

// A small HTTP/1.1 server on loopback for tests. It records every request and leaves the answer
// to the test: a complete response, a body streamed piece by piece the way a long-running GET
// delivers it, a dropped connection, or none at all. Keep-alive connections carry any number of
// requests.
class HttpResponder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpResponder)

public:
    struct Request
    {
        QByteArray Method;
        QByteArray Target;
        // As the request line says it, e.g. "HTTP/1.0".
        QByteArray Version;
        QList<std::pair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        QHostAddress Peer;

        // The value of a header, looked up without regard to case; empty when absent.
        QByteArray Header(const QByteArray &name) const;
    };

    // Listens on an ephemeral port of the loopback address (127.0.0.1 or ::1).
    explicit HttpResponder(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~HttpResponder() override;

    // False when the address cannot be listened on (a machine without IPv6).
    bool Listening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    // A URL of the responder, by its address.
    QUrl Url(const QString &pathAndQuery) const;

    // Called with the index in Requests of each complete request. Unassigned, every request is
    // answered at once with 200 and an empty body.
    std::function<void(int index)> OnRequest;

    std::vector<Request> Requests;
    int Connections() const { return m_connections; }
    // Whether the connection that carried a request still stands.
    bool ConnectionOpen(int index) const;
    // The requests not answered (or dropped) yet, and the most there ever were at once.
    int Unanswered() const { return m_unanswered; }
    int MostUnanswered() const { return m_mostUnanswered; }

    void Respond(int index, int status, const QByteArray &reason, const QByteArray &body = {});
    // Writes the bytes as they are, however broken, and closes the connection.
    void RespondRaw(int index, const QByteArray &bytes);
    // An HTTP/1.0 answer without a length: the body runs until EndStream. Extra header lines
    // end in CRLF each.
    void BeginStream(int index, const QByteArray &extraHeaders = {});
    void StreamPiece(int index, const QByteArray &piece);
    void EndStream(int index);
    // Closes the connection of a request without answering it.
    void Drop(int index);

private:
    void Accept();
    void Read(QTcpSocket *socket);
    QTcpSocket *Answer(int index);

    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_buffers;
    std::vector<QPointer<QTcpSocket>> m_requestSockets;
    std::vector<bool> m_answered;
    int m_connections = 0;
    int m_unanswered = 0;
    int m_mostUnanswered = 0;
};
