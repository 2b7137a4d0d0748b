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

void LoopbackHostLookup::Lookup(const QString &Name, QObject *Context, TDone Done)
{
    Asked.push_back(Name.toStdString());
    QList<QHostAddress> addresses;
    if (Name.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        addresses = {QHostAddress(QHostAddress::LocalHost),
                     QHostAddress(QHostAddress::LocalHostIPv6)};
    // Queued on the context, like the system's answer: later, and never to a destroyed context.
    QMetaObject::invokeMethod(
        Context, [done = std::move(Done), addresses] { done(addresses); }, Qt::QueuedConnection);
}
