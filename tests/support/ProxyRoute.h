#pragma once

#include "ProxyServer.h"
#include "TestSupport.h"
#include "shared/transport/ConnectionSettings.h"

#include <QMetaType>
#include <QString>

#include <memory>
#include <string>

// How a transport reaches its server: directly, or through a real proxy daemon that the
// fixture starts, or through a proxy that is not running.
struct ProxyRoute
{
    enum class Program
    {
        None,
        Dante,
        MicroSocks,
        TinyProxy,
        NotRunning
    };
    Program Proxy = Program::None;
    // An HTTP proxy, else SOCKS at Level (with None, the SOCKS server and port are set all the
    // same).
    bool Http = false;
    TSocksLevel Level = TSocksLevel::None;
    // What the daemon demands.
    QString ProxyUser;
    QString ProxyPassword;
    // What the transport offers.
    std::string User;
    std::string Password;
    std::string ProxyHost = "127.0.0.1";
    // A SOCKS 5 setting to a dead port beside the HTTP proxy, which must lose.
    bool DeadSocksBeside = false;

    bool Running() const { return Proxy != Program::None && Proxy != Program::NotRunning; }
};

Q_DECLARE_METATYPE(ProxyRoute)

ProxyRoute SocksRoute(ProxyRoute::Program program, TSocksLevel level);
ProxyRoute HttpProxyRoute(ProxyRoute::Program program);
// The transport offers User and Password; a daemon of the route demands the same pair unless
// the route says otherwise.
ProxyRoute WithUser(ProxyRoute route, std::string user, std::string password);
ProxyRoute Demanding(ProxyRoute route, QString user, QString password);

// Starts the proxy of a route and fills the proxy fields of a transport's settings.
class ProxyRouteFixture
{
public:
    // On false, Error says why.
    bool Start(const ProxyRoute &route);
    void Apply(TConnectionSettings &settings) const;

    QString Error;

private:
    ProxyRoute m_route;
    std::unique_ptr<DeadLoopbackPort> m_dead;
    quint16 m_port = 0;
    std::unique_ptr<ProxyServer> m_proxy;
};
