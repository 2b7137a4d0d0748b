/*
 * Builds descriptions of a proxied connection and turns one into settings. The free functions take
 * and return a ProxyRoute by value, so calls nest: SocksRoute or HttpProxyRoute picks the daemon,
 * WithUser and Demanding then add credentials. ProxyRouteFixture::Start must come before Apply,
 * which reads the route and port that Start stored.
 */
#include "ProxyRoute.h"

#include "TestSupport.h"

ProxyRoute SocksRoute(ProxyRoute::Program program, TSocksLevel level)
{
    ProxyRoute route;
    route.Proxy = program;
    route.Level = level;
    return route;
}

ProxyRoute HttpProxyRoute(ProxyRoute::Program program)
{
    ProxyRoute route;
    route.Proxy = program;
    route.Http = true;
    return route;
}

// Sets only the pair the transport offers; the pair the daemon is started with changes through
// Demanding alone.
ProxyRoute WithUser(ProxyRoute route, std::string user, std::string password)
{
    route.User = std::move(user);
    route.Password = std::move(password);
    return route;
}

ProxyRoute Demanding(ProxyRoute route, QString user, QString password)
{
    route.ProxyUser = std::move(user);
    route.ProxyPassword = std::move(password);
    return route;
}

bool ProxyRouteFixture::Start(const ProxyRoute &route)
{
    m_route = route;
    // None lands here as well as NotRunning. The port object stays a member, so it lives as long
    // as the fixture whose settings name its port.
    if (!route.Running()) {
        m_dead = std::make_unique<DeadLoopbackPort>();
        m_port = m_dead->Port();
        return true;
    }
    const auto kind = route.Proxy == ProxyRoute::Program::TinyProxy ? ProxyServer::Kind::TinyProxy
                      : route.Proxy == ProxyRoute::Program::Dante   ? ProxyServer::Kind::Dante
                                                                    : ProxyServer::Kind::MicroSocks;
    m_proxy = std::make_unique<ProxyServer>(kind, route.ProxyUser, route.ProxyPassword);
    if (!m_proxy->Start()) {
        Error = m_proxy->ErrorString();
        return false;
    }
    m_port = m_proxy->Port();
    return true;
}

void ProxyRouteFixture::Apply(TConnectionSettings &settings) const
{
    if (m_route.Proxy == ProxyRoute::Program::None)
        return;
    if (!m_route.Http) {
        settings.SocksLevel = m_route.Level;
        settings.SocksServer = m_route.ProxyHost;
        settings.SocksPort = m_port;
        settings.SocksUsercode = m_route.User;
        settings.SocksPassword = m_route.Password;
        return;
    }
    // The SOCKS fields keep what the caller had unless DeadSocksBeside is set.
    settings.Proxy = m_route.ProxyHost;
    settings.ProxyPort = m_port;
    settings.ProxyUsername = m_route.User;
    settings.ProxyPassword = m_route.Password;
    if (m_route.DeadSocksBeside) {
        settings.SocksLevel = TSocksLevel::Socks5;
        settings.SocksServer = "127.0.0.1";
        settings.SocksPort = FreeLoopbackPort();
    }
}
