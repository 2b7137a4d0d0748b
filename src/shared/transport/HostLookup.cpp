#include "shared/transport/HostLookup.h"

#include <QHostInfo>

namespace {

THostLookup SystemLookup;
THostLookup *Installed = nullptr;

} // namespace

void THostLookup::Lookup(const QString &Name, QObject *Context, TDone Done)
{
    QHostInfo::lookupHost(Name, Context, [done = std::move(Done)](const QHostInfo &info) {
        done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

THostLookup &THostLookup::Current()
{
    return Installed ? *Installed : SystemLookup;
}

void THostLookup::Install(THostLookup *Lookup)
{
    Installed = Lookup;
}

bool AnotherAddressMayAnswer(QAbstractSocket::SocketError error)
{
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
