#pragma once

#include "shared/transport/ConnectionSettings.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <string>
#include <vector>

class TGenericServerConnection;

// The server's end of a transport under test, so that one test can hold every transport to the
// contract they share: a TCP listener for the socket transport, an HTTP server that opens a
// tunnel at once for the HTTP tunnel. Both are on an ephemeral loopback port.
class TransportPeer
{
public:
    enum class Kind
    {
        Socket,
        HttpTunnel
    };

    // Not listening, the settings point at a loopback port where nobody answers.
    static std::unique_ptr<TransportPeer> Create(Kind kind, bool listening = true);
    virtual ~TransportPeer() = default;

    // Settings aimed at the peer; the test adds the proxy fields.
    virtual TConnectionSettings Settings() const = 0;
    virtual std::unique_ptr<TGenericServerConnection>
    MakeTransport(TConnectionSettings settings) const = 0;

    // The stream reached the peer: the socket was accepted, or the tunnel's GET came.
    virtual bool Reached() const = 0;
    // Whether the stream's connection on the peer's side still stands.
    virtual bool StreamOpen() const = 0;
    // Connections made to the peer, carrying a stream or not.
    virtual int Connections() const = 0;
    // Where the stream and, for the tunnel, every POST came from.
    virtual std::vector<QHostAddress> Senders() const = 0;
    // Requests that do not belong to the stream: for the socket every connection after the
    // first; for the tunnel a POST that is not the next numbered P64 chunk as a form.
    virtual int StrayRequests() const = 0;
    // The most POSTs the tunnel had waiting for an answer at once; 0 for the socket.
    virtual int MostPostsAtOnce() const { return 0; }
    // The Via headers of the tunnel's GET and first POST; none for the socket. (A proxy may
    // pass the later requests of a kept-alive connection on untouched.)
    virtual std::vector<QByteArray> ViaHeaders() const { return {}; }

    // Downward bytes, once Reached.
    virtual void Write(const QByteArray &bytes) = 0;
    // Every upward byte so far, in order.
    virtual std::string Upward() const = 0;
    // Ends the stream in order, from the server's side.
    virtual void End() = 0;
};
