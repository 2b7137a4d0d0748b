// The SOCKS 4 handshake of the socket transport, which is ours (Qt has none), against a proxy on
// loopback that answers with the input: its request must be exactly the SOCKS 4 CONNECT for the
// server, and the reply decides alone what follows. Eight bytes whose second is 90 connect, and
// every byte after them reaches the owner in order, none lost, none twice, also when they came
// in the same piece as the reply; anything else, or fewer bytes, ends without connecting. Either
// way the transport reports its end exactly once and never claims a DNS error.
//
// Input: a byte of choices (who ends the connection, where the owner frees the transport), then
// the parts the proxy sends, each a length byte and the bytes; the first answers the request,
// the others follow one per turn of the event loop.
#include "LoopbackPeer.h"
#include "shared/transport/SocketServerConnection.h"

namespace {

const char ServerHost[] = "127.0.0.1";
const quint16 ServerPort = 4242;
const char User[] = "fuzz";

enum TChoice : std::uint8_t
{
    PeerCloses = 1,
    OwnerCloses = 2,
};

std::string ExpectedRequest()
{
    std::string request{4, 1, char(ServerPort >> 8), char(ServerPort & 0xff), 127, 0, 0, 1};
    return request + User + '\0';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<TPeerInput> input = ReadPeerInput(data, size);
    if (!input)
        return 0;
    static TLoopbackPeer proxy;
    const std::uint8_t choices = input->Choices;
    const std::vector<std::string> &parts = input->Parts;
    const std::string &reply = input->Joined;

    TConnectionSettings settings;
    settings.ServerHost = ServerHost;
    settings.ServerPort = ServerPort;
    settings.SocksLevel = TSocksLevel::Socks4;
    settings.SocksServer = "127.0.0.1";
    settings.SocksPort = proxy.Port();
    settings.SocksUsercode = User;
    auto transport = std::make_unique<TSocketServerConnection>(std::move(settings));
    using TOwner = TTransportOwner<TSocketServerConnection>;
    TOwner owner(std::move(transport), TOwner::TFreeIn((choices >> 2) % 4));
    Check(owner.Transport->Connect());

    Check(proxy.Accept());
    const std::string expected = ExpectedRequest();
    Check(Spin([&] { return proxy.Received().size() >= expected.size(); }));
    Check(proxy.Received() == expected);
    for (const std::string &part : parts) {
        proxy.Write(part);
        Turns();
    }
    const bool granted = reply.size() >= 8 && reply[1] == 90;
    const bool keptToTheEnd = (choices >> 2) % 4 == TOwner::Never;
    if (granted && keptToTheEnd)
        Check(Spin([&] { return owner.Received.size() >= reply.size() - 8 || owner.Closed; }));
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
    Check(owner.Connected == (granted ? 1 : 0));
    // A transport freed inside an event hears nothing more, so it may have received less.
    if (granted && keptToTheEnd)
        Check(owner.Received == reply.substr(8));
    else
        Check(granted ? reply.substr(8).starts_with(owner.Received) : owner.Received.empty());
    return 0;
}
