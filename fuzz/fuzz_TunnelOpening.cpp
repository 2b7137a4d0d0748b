// The HTTP tunnel's reading of its long GET: the opening lines, whose second names the URL of the
// POSTs, and the stream behind them, arriving in pieces from the input. The tunnel goes through
// an HTTP proxy on loopback inside the fuzzer, which answers the GET with the input and the POSTs
// itself, so that no request ever leaves the machine whatever URL the input names.
//
// Two complete lines connect the tunnel exactly once, and every byte after them reaches the owner
// in order; less never connects. Data sent upward goes, if at all, as the numbered form POST of
// its P64 text to an http URL through the proxy (an https URL asks the proxy for a CONNECT). The
// tunnel reports its end exactly once and sets no error text after a Connect that succeeded.
//
// Input: a byte of choices (who ends the GET, whether the owner sends, how POSTs are answered,
// where the owner frees the tunnel), then the parts of the GET's body, each a length byte and the
// bytes, a few turns of the event loop apart.
#include "LoopbackPeer.h"
#include "shared/transport/HttpTunnel.h"
#include "shared/transport/P64.h"

#include <map>

namespace {

enum TChoice : std::uint8_t
{
    PeerEndsGet = 1,
    OwnerSends = 2,
    PostsFail = 16,
    OwnerCloses = 32,
};

const char TunnelUrl[] = "http://tunnel.invalid/tunnel";
const char Upward[] = "upward \x01\x02 bytes";

struct TRequest
{
    std::string Head;
    std::string Body;
    QTcpSocket *Socket = nullptr;

    std::string Line() const { return Head.substr(0, Head.find("\r\n")); }
};

// An HTTP proxy that hands every complete request to the fuzzer and answers as told.
class THttpProxyPeer
{
public:
    THttpProxyPeer()
    {
        Check(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_buffers[socket];
                QObject::connect(socket, &QIODevice::readyRead, socket,
                                 [this, socket] { Read(socket); });
            }
        });
    }

    quint16 Port() const { return m_server.serverPort(); }

    void Reset()
    {
        for (auto &[socket, buffer] : m_buffers) {
            socket->abort();
            socket->deleteLater();
        }
        m_buffers.clear();
        Requests.clear();
    }

    std::vector<TRequest> Requests;

private:
    void Read(QTcpSocket *socket)
    {
        std::string &buffer = m_buffers[socket];
        buffer += socket->readAll().toStdString();
        const std::size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        std::size_t length = 0;
        const std::size_t field = buffer.find("\r\nContent-Length: ");
        if (field != std::string::npos && field < headEnd)
            length = std::stoul(buffer.substr(field + 18, headEnd - field - 18));
        if (buffer.size() < headEnd + 4 + length)
            return;
        Requests.push_back(
            {buffer.substr(0, headEnd + 4), buffer.substr(headEnd + 4, length), socket});
        buffer.erase(0, headEnd + 4 + length);
    }

    QTcpServer m_server;
    std::map<QTcpSocket *, std::string> m_buffers;
};

void Answer(QTcpSocket *socket, const std::string &status)
{
    const std::string text = "HTTP/1.1 " + status + "\r\nContent-Length: 2\r\n\r\nOK";
    socket->write(text.data(), qint64(text.size()));
    socket->flush();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<TPeerInput> input = ReadPeerInput(data, size);
    if (!input)
        return 0;
    static THttpProxyPeer proxy;
    const std::uint8_t choices = input->Choices;
    const std::vector<std::string> &parts = input->Parts;
    const std::string &body = input->Joined;

    TConnectionSettings settings;
    settings.HttpTunnelUrl = TunnelUrl;
    settings.Proxy = "127.0.0.1";
    settings.ProxyPort = proxy.Port();
    settings.SendTimeout = std::chrono::seconds(10);
    auto tunnel = std::make_unique<THttpTunnel>(std::move(settings));
    using TOwner = TTransportOwner<THttpTunnel>;
    const auto freeIn = TOwner::TFreeIn((choices >> 2) % 4);
    TOwner owner(std::move(tunnel), freeIn);
    Check(owner.Transport->Connect());

    Check(Spin([&] { return !proxy.Requests.empty(); }));
    Check(proxy.Requests.size() == 1);
    Check(proxy.Requests[0].Line() == std::string("GET ") + TunnelUrl + " HTTP/1.0");
    QTcpSocket *get = proxy.Requests[0].Socket;
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    get->write(head.data(), qint64(head.size()));
    for (const std::string &part : parts) {
        get->write(part.data(), qint64(part.size()));
        get->flush();
        Turns();
    }

    const std::size_t first = body.find("\r\n");
    const std::size_t second = first == std::string::npos ? first : body.find("\r\n", first + 2);
    const bool opens = second != std::string::npos;
    const std::string stream = opens ? body.substr(second + 2) : std::string();
    // The GET's bytes may need more than a few turns to cross loopback.
    if (opens && freeIn == TOwner::Never)
        Check(Spin([&] {
            return (owner.Connected && owner.Received.size() >= stream.size()) || owner.Closed;
        }));

    if ((choices & OwnerSends) && owner.Transport && owner.Connected && !owner.Closed) {
        owner.Transport->Send(Upward);
        // Each POST is answered; a failing one is retried, and the fourth failure ends the tunnel.
        std::size_t answered = 1;
        while (Spin([&] { return proxy.Requests.size() > answered || owner.Closed; }) &&
               proxy.Requests.size() > answered) {
            const TRequest &post = proxy.Requests[answered++];
            // An https URL asks the proxy for a tunnel of its own, which this proxy refuses.
            if (post.Line().starts_with("CONNECT ")) {
                Answer(post.Socket, "403 Forbidden");
                continue;
            }
            Check(post.Line().starts_with("POST http://") && post.Line().ends_with(" HTTP/1.0"));
            Check(post.Body == "sequence=0&body=" + P64Encode(Upward));
            Answer(post.Socket, choices & PostsFail ? "500 Internal Server Error" : "200 OK");
            if (!(choices & PostsFail))
                break;
        }
        Turns();
    }
    if (choices & PeerEndsGet)
        get->disconnectFromHost();
    if ((choices & OwnerCloses) && owner.Transport)
        owner.Transport->Close();
    if (choices & (PeerEndsGet | OwnerCloses))
        Check(Spin([&] { return owner.Closed > 0; }));
    owner.Transport.reset();
    proxy.Reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Check(owner.Closed == 1);
    Check(owner.ErrorText.empty());
    Check(owner.Connected == (opens ? 1 : 0) || freeIn != TOwner::Never);
    // A tunnel freed inside an event hears nothing more, so it may have received less.
    if (freeIn == TOwner::Never)
        Check(owner.Received == stream);
    else
        Check(stream.starts_with(owner.Received));
    return 0;
}
