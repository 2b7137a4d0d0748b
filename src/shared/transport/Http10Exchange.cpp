#include "shared/transport/Http10Exchange.h"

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
    const bool secure = url.scheme() == QLatin1String("https");
    const quint16 defaultPort = secure ? 443 : 80;
    QSslSocket *const secureSocket = secure ? new QSslSocket(this) : nullptr;
    QTcpSocket *const socket = secure ? secureSocket : new QTcpSocket(this);
    m_socket = socket;

    QUrl target = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    QByteArray requestTarget = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const QByteArray host = target.authority(QUrl::FullyEncoded).toLatin1();
    QByteArray proxyHeaders;
    // A plain request goes to an HTTP proxy as it is; a secure one asks the proxy for a tunnel
    // (CONNECT), which the socket does itself.
    const bool viaHttpProxy = route.type() == QNetworkProxy::HttpProxy && !secure;
    if (viaHttpProxy) {
        requestTarget = target.toEncoded();
        socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        if (!route.user().isEmpty())
            proxyHeaders = "Proxy-Authorization: Basic " +
                           (route.user() + u':' + route.password()).toUtf8().toBase64() + "\r\n";
    } else {
        socket->setProxy(route);
    }

    QByteArray request = method + ' ' + requestTarget + " HTTP/1.0\r\nHost: " + host +
                         "\r\nAccept-Encoding: identity\r\nConnection: close\r\n" + proxyHeaders;
    if (method == "POST" || !body.isEmpty())
        request += "Content-Type: " + contentType +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;

    connect(socket, &QIODevice::readyRead, this, &THttp10Exchange::Read);
    connect(socket, &QAbstractSocket::disconnected, this, &THttp10Exchange::Ended);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // The peer's orderly close after the answer is its end, not a fault.
        if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
            return;
        Read();
        if (!m_done)
            Fail(m_socket->errorString().toUtf8());
    });
    if (viaHttpProxy)
        socket->connectToHost(route.hostName(), route.port());
    else if (secure)
        secureSocket->connectToHostEncrypted(url.host(), quint16(url.port(defaultPort)));
    else
        socket->connectToHost(url.host(), quint16(url.port(defaultPort)));
    // Kept by the socket until the connection stands.
    socket->write(request);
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
