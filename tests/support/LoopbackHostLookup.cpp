#include "LoopbackHostLookup.h"

#include <QMetaObject>
#include <QObject>

LoopbackHostLookup::LoopbackHostLookup()
{
    THostLookup::Install(this);
}

LoopbackHostLookup::~LoopbackHostLookup()
{
    THostLookup::Install(nullptr);
}

void LoopbackHostLookup::Lookup(const QString &name, QObject *context, TDone done)
{
    Asked.push_back(name.toStdString());
    QList<QHostAddress> addresses;
    if (name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        addresses = {QHostAddress(QHostAddress::LocalHost),
                     QHostAddress(QHostAddress::LocalHostIPv6)};
    // Queued on the context, like the system's answer: later, and never to a destroyed context.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), addresses] { done(addresses); }, Qt::QueuedConnection);
}
