#include "shared/transport/ServerAddress.h"

#include "shared/transport/ConnectionSettings.h"

#include <QHostAddress>

#include <algorithm>

namespace {

bool HasBlankOrControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::string ProblemWithPort(const std::string &port)
{
    try {
        ParsePort(port, "port");
    } catch (const std::exception &) {
        return "the port \"" + port + "\" is not a number from 1 to 65535";
    }
    return {};
}

TServerAddress SplitBracketed(std::string_view address)
{
    TServerAddress split;
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) {
        split.Problem = "the \"[\" of an IPv6 address has no \"]\"";
        return split;
    }
    split.Host = address.substr(1, close - 1);
    const std::string_view rest = address.substr(close + 1);
    if (rest.empty()) {
        split.Port = DefaultServerPort;
        split.PortGiven = false;
    } else if (rest.front() == ':')
        split.Port = rest.substr(1);
    else {
        split.Problem = "only \":PORT\" may follow \"[IPV6]\"";
        return split;
    }
    const QHostAddress host(QString::fromStdString(split.Host));
    if (host.protocol() != QAbstractSocket::IPv6Protocol ||
        split.Host.find('%') != std::string::npos)
        split.Problem = "\"" + split.Host + "\" is not an IPv6 address";
    else
        split.Problem = ProblemWithPort(split.Port);
    return split;
}

} // namespace

TServerAddress SplitServerAddress(std::string_view address)
{
    if (!address.empty() && address.front() == '[')
        return SplitBracketed(address);
    TServerAddress split;
    const std::size_t colon = address.find(':');
    split.Host = address.substr(0, colon);
    split.PortGiven = colon != std::string_view::npos;
    split.Port = split.PortGiven ? address.substr(colon + 1) : std::string_view(DefaultServerPort);
    if (split.Host.empty())
        split.Problem = "the host is empty";
    else if (HasBlankOrControl(split.Host))
        split.Problem = "the host contains blanks or control characters";
    else
        split.Problem = ProblemWithPort(split.Port);
    return split;
}
