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
