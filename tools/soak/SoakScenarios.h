#pragma once

#include "ProxyServer.h"
#include "shared/transport/ConnectionSettings.h"

#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

// How the conversations of a scenario end, which decides what counts as a fault and as a
// recovery.
enum class TSoakEnding
{
    // The server breaks the stream; the next tick replaces the conversation.
    ServerFault,
    // The server stops answering pings; the watchdog replaces the conversation on the 25th tick.
    IgnoredPings,
    // The server answers the login with STOP; only a Reset brings a new conversation.
    StopLogin,
    // Nobody listens on the server's port; every tick makes a new attempt.
    RefusedPort,
    // The proxy dies under a live conversation and stays dead for a few attempts.
    ProxyGone
};

struct TSoakProxy
{
    ProxyServer::Kind Kind = ProxyServer::Kind::Dante;
    // None for the HTTP proxy, which carries the tunnel transport.
    TSocksLevel SocksLevel = TSocksLevel::None;
    QString User;
    QString Password;
};

struct TSoakScenario
{
    std::string Name;
    TSoakEnding Ending = TSoakEnding::ServerFault;
    // One server process per variant, started with these arguments on top of the common ones.
    std::vector<QStringList> Variants;
    // The stream ends in order after the fault, so every alert the server sent before it must
    // arrive: the frames decoded before bad data are delivered.
    bool EveryAlertArrives = false;
    // Real time between two ticks; the injected clock moves a whole timer interval per tick.
    std::chrono::milliseconds TickPace{2};
    // The scenario's share of the soak's time.
    int Weight = 1;
    TSoakProxy Proxy;
};

std::vector<TSoakScenario> SoakScenarios();
