#include "shared/transport/Http10Exchange.h"

#include "shared/transport/HostLookup.h"

#include <QSslSocket>

#include <algorithm>
#include <charconv>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Field names are tokens; anything else in a name is not HTTP.
bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Text in a reason phrase or field value: tabs and visible bytes, no other controls.
bool IsFieldText(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

// Where the blank line that ends the head starts, and how long it is; lines end in LF with or
// without CR.
std::pair<qsizetype, qsizetype> HeadEnd(const QByteArray &buffer)
{
    const qsizetype crlf = buffer.indexOf("\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return {crlf, 3};
    if (lf >= 0)
        return {lf, 2};
    return {-1, 0};
}

} // namespace

THttp10Exchange::THttp10Exchange(QObject *parent) : QObject(parent) {}

THttp10Exchange::~THttp10Exchange()
{
    m_done = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void THttp10Exchange::Start(const QByteArray &method, const QUrl &url, const QNetworkProxy &route,
                            const QByteArray &contentType, const QByteArray &body)
{
    m_secure = url.scheme() == QLatin1String("https");
    m_socket = m_secure ? new QSslSocket(this) : new QTcpSocket(this);
    m_serverName = url.host();
    m_serverPort = quint16(url.port(m_secure ? 443 : 80));
    m_route = route;

    QUrl target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    QByteArray requestTarget = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const QByteArray host = target.authority(QUrl::FullyEncoded).toLatin1();
    QByteArray proxyHeaders;
    // A plain request goes to an HTTP proxy as it is; a secure one asks the proxy for a tunnel
    // (CONNECT), which the socket does itself.
    m_viaHttpProxy = route.type() == QNetworkProxy::HttpProxy && !m_secure;
    if (m_viaHttpProxy) {
        requestTarget = target.toEncoded();
        if (!route.user().isEmpty())
            proxyHeaders = "Proxy-Authorization: Basic " +
                           (route.user() + u':' + route.password()).toUtf8().toBase64() + "\r\n";
    }
    // An explicit choice, so that no application-wide or system proxy ever carries the request;
    // ConnectToNextAddress sets the proxy a socket speaks to.
    m_socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    m_request = method + ' ' + requestTarget + " HTTP/1.0\r\nHost: " + host +
                "\r\nAccept-Encoding: identity\r\nConnection: close\r\n" + proxyHeaders;
    if (method == "POST" || !body.isEmpty())
        m_request += "Content-Type: " + contentType +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    m_request += "\r\n" + body;

    // Written once a connection stands, whichever address it took; a secure socket keeps it
    // until its handshake is done.
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        m_connected = true;
        m_socket->write(m_request);
    });
    connect(m_socket, &QIODevice::readyRead, this, &THttp10Exchange::Read);
    connect(m_socket, &QAbstractSocket::disconnected, this, &THttp10Exchange::Ended);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                // The peer's orderly close after the answer is its end, not a fault.
                if (error == QAbstractSocket::RemoteHostClosedError)
                    return;
                if (!m_connected && !m_addresses.isEmpty() && AnotherAddressMayAnswer(error)) {
                    // On a later turn: the socket is still inside its report.
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            if (!m_done)
                                ConnectToNextAddress();
                        },
                        Qt::QueuedConnection);
                    return;
                }
                Read();
                if (!m_done)
                    Fail(m_socket->errorString().toUtf8());
            });

    // A proxy is given the server's name and resolves it itself; only the proxy's own name is
    // looked up here then.
    const QString name = route.type() == QNetworkProxy::NoProxy ? m_serverName : route.hostName();
    QHostAddress literal;
    if (literal.setAddress(name)) {
        m_addresses = {literal};
        ConnectToNextAddress();
        return;
    }
    THostLookup::Current().Lookup(name, this, [this](const QList<QHostAddress> &addresses) {
        if (m_done)
            return;
        if (addresses.isEmpty()) {
            Fail("Host not found");
            return;
        }
        m_addresses = addresses;
        ConnectToNextAddress();
    });
}

void THttp10Exchange::ConnectToNextAddress()
{
    const QHostAddress address = m_addresses.takeFirst();
    // The socket may report back from inside these calls; nothing of ours may follow them.
    if (m_viaHttpProxy) {
        m_socket->connectToHost(address, m_route.port());
    } else if (m_route.type() != QNetworkProxy::NoProxy) {
        QNetworkProxy proxy = m_route;
        proxy.setHostName(address.toString());
        m_socket->setProxy(proxy);
        if (m_secure)
            static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(m_serverName, m_serverPort);
        else
            m_socket->connectToHost(m_serverName, m_serverPort);
    } else if (m_secure) {
        // The certificate is checked against the name, not the address.
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(address.toString(),
                                                                    m_serverPort, m_serverName);
    } else {
        m_socket->connectToHost(address, m_serverPort);
    }
}

void THttp10Exchange::Abort()
{
    m_done = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void THttp10Exchange::Read()
{
    if (m_done)
        return;
    const QByteArray data = m_socket->readAll();
    if (m_headDone) {
        Deliver(data);
        return;
    }
    m_buffer += data;
    const auto [end, blank] = HeadEnd(m_buffer);
    if (end < 0 ? m_buffer.size() > MaxHeaderBlock : end > MaxHeaderBlock) {
        Fail("response head longer than " + QByteArray::number(MaxHeaderBlock) + " bytes", true);
        return;
    }
    if (end < 0)
        return;
    std::string error;
    const std::optional<THead> head = ParseHead(m_buffer.left(end), error);
    if (!head) {
        Fail(QByteArray::fromStdString(error), true);
        return;
    }
    m_headDone = true;
    m_status = head->Status;
    m_reason = head->Reason;
    m_statusLine = head->StatusLine;
    m_remaining = head->ContentLength;
    const QByteArray rest = m_buffer.mid(end + blank);
    m_buffer.clear();
    const TLifeGuard::TToken alive = m_lifeGuard.Token();
    if (OnHead)
        OnHead();
    if (alive.Alive() && !m_done)
        Deliver(rest);
}

void THttp10Exchange::Deliver(const QByteArray &piece)
{
    QByteArray part = piece;
    if (m_remaining)
        part.truncate(qsizetype(std::min<qint64>(*m_remaining, part.size())));
    if (!part.isEmpty() && OnBody) {
        const TLifeGuard::TToken alive = m_lifeGuard.Token();
        OnBody(part);
        if (!alive.Alive() || m_done)
            return;
    }
    if (m_remaining) {
        *m_remaining -= part.size();
        if (*m_remaining == 0)
            Finish();
    }
}

void THttp10Exchange::Ended()
{
    if (m_done)
        return;
    Read();
    if (m_done)
        return;
    if (!m_headDone) {
        Fail("connection closed without an answer");
        return;
    }
    // Without a length the end of the connection is the end of the body; with one, an early
    // end cuts the answer short.
    if (m_remaining && *m_remaining > 0) {
        Fail("connection closed inside the answer");
        return;
    }
    Finish();
}

void THttp10Exchange::Fail(const QByteArray &reason, bool protocolFault)
{
    m_failed = true;
    m_protocolFault = protocolFault;
    m_status = 0;
    m_reason = reason;
    m_statusLine.clear();
    Finish();
}

void THttp10Exchange::Finish()
{
    if (m_done)
        return;
    m_done = true;
    m_socket->disconnect(this);
    m_socket->abort();
    if (OnFinished)
        OnFinished();
}

std::optional<THttp10Exchange::THead> THttp10Exchange::ParseHead(const QByteArray &block,
                                                                 std::string &error)
{
    QList<QByteArray> lines = block.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // HTTP/d.d SP ddd [SP reason]
    const QByteArray &status = lines.front();
    const bool valid = status.size() >= 12 && status.startsWith("HTTP/") && IsDigit(status[5]) &&
                       status[6] == '.' && IsDigit(status[7]) && status[8] == ' ' &&
                       IsDigit(status[9]) && IsDigit(status[10]) && IsDigit(status[11]) &&
                       (status.size() == 12 || status[12] == ' ') && IsFieldText(status.mid(12));
    if (!valid || status[5] != '1') {
        error = "malformed status line";
        return std::nullopt;
    }
    THead head;
    head.Status = status.mid(9, 3).toInt();
    head.Reason = status.mid(13);
    head.StatusLine = status;
    if (head.Status / 100 == 1) {
        error = "interim answer to an HTTP/1.0 request";
        return std::nullopt;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A folded continuation belongs to a field this client does not read.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (!IsFieldText(line)) {
                error = "malformed header field";
                return std::nullopt;
            }
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (colon <= 0 || !std::all_of(name.begin(), name.end(), IsTokenChar) ||
            !IsFieldText(value)) {
            error = "malformed header field";
            return std::nullopt;
        }
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            error = "Transfer-Encoding in an answer to an HTTP/1.0 request";
            return std::nullopt;
        }
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        qint64 length = -1;
        const auto [end, fault] = std::from_chars(value.begin(), value.end(), length);
        const bool digits = !value.isEmpty() && std::all_of(value.begin(), value.end(), IsDigit);
        if (!digits || fault != std::errc() || end != value.end() ||
            (head.ContentLength && *head.ContentLength != length)) {
            error = "malformed Content-Length";
            return std::nullopt;
        }
        head.ContentLength = length;
    }
    return head;
}
