/*
 * Resolves names through whichever lookup is installed, and tells which connection errors justify
 * a try at the next address.
 */
#include "shared/transport/HostLookup.h"

#include <QHostInfo>

namespace {

THostLookup SystemLookup;
THostLookup *Installed = nullptr;

} // namespace

void THostLookup::Lookup(const QString &name, QObject *context, TDone done)
{
    QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo &info) {
        // A failed lookup is reported as an empty list, so the caller learns nothing of the cause.
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

THostLookup &THostLookup::Current()
{
    return Installed ? *Installed : SystemLookup;
}

void THostLookup::Install(THostLookup *lookup)
{
    Installed = lookup;
}

bool AnotherAddressMayAnswer(QAbstractSocket::SocketError error)
{
    // For an error not listed here, THttp10Exchange fails at once, even with addresses left.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return true;
    default:
        return false;
    }
}
