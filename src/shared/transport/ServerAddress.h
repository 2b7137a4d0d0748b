#pragma once

#include <string>
#include <string_view>

// The one rule for the alert server's address, shared by the command line and the conversation:
// "HOST:PORT" split at the first colon, "HOST" alone on port 8888, and "[IPV6]:PORT" (or
// "[IPV6]" on port 8888) for an IPv6 address, which is then connected over IPv6.
struct TServerAddress
{
    std::string Host; // an IPv6 address without its brackets
    std::string Port;
    // False when the address named no port and Port is the default.
    bool PortGiven = true;
    // Why a connection could not use the address; empty when it can.
    std::string Problem;
};

inline constexpr char DefaultServerPort[] = "8888";

TServerAddress SplitServerAddress(std::string_view address);
