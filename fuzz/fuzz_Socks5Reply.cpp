// The socket transport through SOCKS 5 against a proxy on loopback that answers with the input.
// The SOCKS 5 handshake itself is Qt's (QNetworkProxy); what is ours is everything around it:
// the proxy settings, the states, the events and the meaning given to Qt's errors. So whatever
// the proxy answers, the transport reports its end exactly once, connects at most once and before
// any data, hands over only bytes the proxy sent, in order, and never claims a DNS error (every
// name here is an address). When the proxy answers by the book, every byte after its reply
// arrives, also those in the same piece as the reply.
//
// Input: a byte of choices (authentication, who ends the connection, where the owner frees the
// transport), then the parts the proxy sends, each a length byte and the bytes, the first after
// the transport's greeting and each further one a few turns of the event loop later.
#include "LoopbackPeer.h"
#include "shared/transport/SocketServerConnection.h"

#include <optional>

namespace {

enum TChoice : std::uint8_t
{
    PeerCloses = 1,
    OwnerCloses = 2,
    Authenticate = 16,
};

// The bytes after a reply by the book, or nothing when the parts do not begin with one: the
// method (and with a password the sub-negotiation) in its own part, then the reply to CONNECT,
// an IPv4 one, at the start of the next.
// Empty parts send nothing, so they are left out.
std::optional<std::string> AfterBookReply(std::vector<std::string> parts, bool authenticate)
{
    std::erase(parts, std::string());
    std::size_t next = 0;
    if (parts.size() <= next ||
        parts[next++] != (authenticate ? std::string{5, 2} : std::string{5, 0}))
        return std::nullopt;
    if (authenticate && (parts.size() <= next || parts[next++] != std::string{1, 0}))
        return std::nullopt;
    if (parts.size() <= next || !parts[next].starts_with(std::string{5, 0, 0, 1}) ||
        parts[next].size() < 10)
        return std::nullopt;
    std::string rest = parts[next].substr(10);
    for (++next; next < parts.size(); ++next)
        rest += parts[next];
    return rest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<TPeerInput> input = ReadPeerInput(data, size);
    if (!input)
        return 0;
    static TLoopbackPeer proxy;
    const std::uint8_t choices = input->Choices;
    const bool authenticate = choices & Authenticate;
    const std::vector<std::string> &parts = input->Parts;
    const std::string &everything = input->Joined;

    TConnectionSettings settings;
    settings.ServerHost = "127.0.0.1";
    settings.ServerPort = 4242;
    settings.SocksLevel = TSocksLevel::Socks5;
    settings.SocksServer = "127.0.0.1";
    settings.SocksPort = proxy.Port();
    if (authenticate) {
        settings.SocksUsercode = "fuzz";
        settings.SocksPassword = "secret";
    }
    auto transport = std::make_unique<TSocketServerConnection>(std::move(settings));
    using TOwner = TTransportOwner<TSocketServerConnection>;
    const auto freeIn = TOwner::TFreeIn((choices >> 2) % 4);
    TOwner owner(std::move(transport), freeIn);
    Check(owner.Transport->Connect());
    Check(proxy.Accept());

    // The transport's greeting first; after that each part goes a few turns after the one
    // before, enough for the transport to read it and send its next message.
    Check(Spin([&] { return !proxy.Received().empty(); }));
    for (const std::string &part : parts) {
        proxy.Write(part);
        Turns();
    }
    const std::optional<std::string> expected = AfterBookReply(parts, authenticate);
    if (expected && freeIn == TOwner::Never)
        Check(Spin([&] { return owner.Received.size() >= expected->size() || owner.Closed; }));
    if (choices & PeerCloses)
        proxy.Close();
    if ((choices & OwnerCloses) && owner.Transport)
        owner.Transport->Close();
    if (choices & (PeerCloses | OwnerCloses))
        Check(Spin([&] { return owner.Closed > 0; }));
    owner.Transport.reset();
    proxy.Reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    Check(owner.Closed == 1);
    Check(owner.ErrorText.empty());
    Check(owner.Connected <= 1);
    // Without a reply by the book nothing says when the last bytes are in, and a transport freed
    // inside an event hears nothing more, so it may have received less.
    Check(everything.find(owner.Received) != std::string::npos);
    if (expected && freeIn == TOwner::Never) {
        Check(owner.Connected == 1);
        Check(owner.Received == *expected);
    }
    return 0;
}
