/*
 * Gives the transports their common ground: a count of platform signals being handled, which
 * decides how platform objects are deleted, the firing of events, and the SOCKS 5 proxy.
 */
#include "shared/transport/GenericServerConnection.h"

#include <QObject>

// A count rather than a flag, because handlers can nest: when the inner scope ends, 2 drops to 1
// and deletions still wait.
TGenericServerConnection::TPlatformEventScope::TPlatformEventScope(std::shared_ptr<int> running)
    : m_running(std::move(running))
{
    ++*m_running;
}

TGenericServerConnection::TPlatformEventScope::~TPlatformEventScope()
{
    --*m_running;
}

void TGenericServerConnection::DisposePlatformObject(QObject *object) const
{
    if (*m_running > 0)
        object->deleteLater();
    else
        delete object;
}

void TGenericServerConnection::Fire(TNotifyEvent event)
{
    if (event)
        event(this);
}

void TGenericServerConnection::FireDebugMessage(const std::string &text)
{
    if (TDebugMessageEvent event = OnDebugMessage)
        event(this, text);
}

// Throws EInvalidConnectionSetting when the SOCKS port is 0.
QNetworkProxy TGenericServerConnection::Socks5Proxy() const
{
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QString::fromStdString(m_settings.SocksServer),
                        RequirePort(m_settings.SocksPort, "SOCKS port"));
    if (!m_settings.SocksUsercode.empty()) {
        proxy.setUser(QString::fromStdString(m_settings.SocksUsercode));
        proxy.setPassword(QString::fromStdString(m_settings.SocksPassword));
    }
    return proxy;
}
