#include "shared/transport/ConnectionSettings.h"

#include <charconv>

namespace {

[[noreturn]] void RefusePort(std::string_view text, std::string_view what)
{
    throw EInvalidConnectionSetting(std::string(what) + " " + std::string(text) +
                                    " is not a port number");
}

} // namespace

quint16 ParsePort(std::string_view Text, std::string_view What)
{
    int value = 0;
    const char *end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || stop != end)
        RefusePort("'" + std::string(Text) + "'", What);
    if (value < 1 || value > 65535)
        RefusePort(std::to_string(value), What);
    return static_cast<quint16>(value);
}

quint16 RequirePort(quint16 Port, std::string_view What)
{
    if (Port == 0)
        RefusePort("0", What);
    return Port;
}
