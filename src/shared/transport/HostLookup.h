#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

// Looks host names up for the transports (the socket and the HTTP tunnel's exchanges), which
// never hand a name to a socket that would look it up itself. The system's resolver runs off the
// GUI thread; a test installs a replacement, so that no name it uses is ever asked beyond the
// machine.
class THostLookup
{
public:
    // The addresses of the name, in the order to try them; none when it does not resolve.
    using TDone = std::function<void(const QList<QHostAddress> &Addresses)>;

    THostLookup() = default;
    THostLookup(const THostLookup &) = delete;
    THostLookup &operator=(const THostLookup &) = delete;
    virtual ~THostLookup() = default;

    // Calls Done on a later turn of the event loop, never from inside Lookup, and not at all once
    // Context is destroyed.
    virtual void Lookup(const QString &Name, QObject *Context, TDone Done);

    // The lookup the transports use: the system's unless another was installed.
    static THostLookup &Current();
    // Lookup serves every later lookup until it is replaced; nullptr restores the system's. The
    // caller keeps it alive meanwhile.
    static void Install(THostLookup *Lookup);
};

// The failures of a connection attempt after which another address of the same name may still
// answer.
bool AnotherAddressMayAnswer(QAbstractSocket::SocketError error);
