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
    using TDone = std::function<void(const QList<QHostAddress> &addresses)>;

    THostLookup() = default;
    THostLookup(const THostLookup &) = delete;
    THostLookup &operator=(const THostLookup &) = delete;
    virtual ~THostLookup() = default;

    // Calls done on a later turn of the event loop, never from inside Lookup, and not at all once
    // the context is destroyed.
    virtual void Lookup(const QString &name, QObject *context, TDone done);

    // The lookup the transports use: the system's unless another was installed.
    static THostLookup &Current();
    // The lookup given serves every later one until it is replaced; nullptr restores the system's.
    // The caller keeps it alive meanwhile.
    static void Install(THostLookup *lookup);
};

// The failures of a connection attempt after which another address of the same name may still
// answer.
bool AnotherAddressMayAnswer(QAbstractSocket::SocketError error);
