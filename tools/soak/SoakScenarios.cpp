#include "SoakScenarios.h"

namespace {

// Fault thresholds count the frames of one connection, the login answer first: 1 strikes before
// any alert, the others in the middle of the alert stream.
const QStringList Thresholds{"1", "6", "30"};

std::vector<QStringList> EachThreshold(const QString &fault, const QStringList &more = {})
{
    std::vector<QStringList> variants;
    for (const QString &threshold : Thresholds)
        variants.push_back(QStringList{fault, threshold} + more);
    return variants;
}

// A reset after every byte position of a frame header, at the frame boundary (0), after the
// whole header (8) and in the middle of a body (40).
std::vector<QStringList> ResetsMidFrame()
{
    std::vector<QStringList> variants;
    for (int bytes = 0; bytes <= 8; ++bytes)
        variants.push_back({"--reset-after", Thresholds[bytes % Thresholds.size()],
                            "--partial-frame", QString::number(bytes)});
    variants.push_back({"--reset-after", "6", "--partial-frame", "40"});
    return variants;
}

} // namespace

std::vector<TSoakScenario> SoakScenarios()
{
    using namespace std::chrono_literals;
    std::vector<TSoakScenario> scenarios;
    const auto add = [&scenarios](std::string name, TSoakEnding ending,
                                  std::vector<QStringList> variants) -> TSoakScenario & {
        TSoakScenario &scenario = scenarios.emplace_back();
        scenario.Name = std::move(name);
        scenario.Ending = ending;
        scenario.Variants = std::move(variants);
        scenario.EveryAlertArrives = ending == TSoakEnding::ServerFault;
        return scenario;
    };
    const auto proxy = [&add](std::string name, TSoakProxy settings) {
        add(std::move(name), TSoakEnding::ProxyGone, {}).Proxy = std::move(settings);
    };
    const TSoakEnding fault = TSoakEnding::ServerFault;

    add("reset-mid-frame", fault, ResetsMidFrame()).Weight = 3;
    add("close", fault, EachThreshold("--close-after", {"--partial-frame", "3"}));
    add("corrupt", fault, EachThreshold("--corrupt-after"));
    add("huge-length", fault, EachThreshold("--huge-length-after"));
    // The server compresses 256 MiB for every bomb, so these cycles are slow.
    add("bomb", fault, {{"--bomb-after", "1"}, {"--bomb-after", "30"}}).Weight = 2;
    add("ignored-pings", TSoakEnding::IgnoredPings, {{"--ignore-pings"}});
    add("stop-then-reset", TSoakEnding::StopLogin, {{"--stop-login", "Soak stop"}});
    // One byte per millisecond: the ticks are spaced so that a ping answer queued behind the
    // alerts still comes back before the watchdog's 25th tick.
    TSoakScenario &drip =
        add("drip", fault, {{"--drip", "1", "--close-after", "8", "--rate", "200"}});
    drip.TickPace = 20ms;
    drip.Weight = 2;
    add("refused-port", TSoakEnding::RefusedPort, {{}});
    proxy("proxy-gone-socks4", {ProxyServer::Kind::Dante, TSocksLevel::Socks4, {}, {}});
    proxy("proxy-gone-socks5", {ProxyServer::Kind::Dante, TSocksLevel::Socks5, {}, {}});
    proxy("proxy-gone-socks5-auth",
          {ProxyServer::Kind::MicroSocks, TSocksLevel::Socks5, "soak", "s3cret"});
    proxy("proxy-gone-http", {ProxyServer::Kind::TinyProxy, TSocksLevel::None, {}, {}});
    return scenarios;
}
