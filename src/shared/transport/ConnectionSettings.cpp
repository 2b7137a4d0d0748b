/*
 * Lets only ports from 1 to 65535 through, whether they come as text or as a number, and throws by
 * way of RefusePort otherwise.
 */
#include "shared/transport/ConnectionSettings.h"

#include <charconv>

namespace {

[[noreturn]] void RefusePort(std::string_view text, std::string_view what)
{
    throw EInvalidConnectionSetting(std::string(what) + " " + std::string(text) +
                                    " is not a port number");
}

} // namespace

quint16 ParsePort(std::string_view text, std::string_view what)
{
    int value = 0;
    const char *end = text.data() + text.size();
    // Stopping before the end means trailing characters, as in "80x".
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        RefusePort("'" + std::string(text) + "'", what);
    // Checked while still an int: 70000 narrowed to quint16 would pass as 4464.
    if (value < 1 || value > 65535)
        RefusePort(std::to_string(value), what);
    return static_cast<quint16>(value);
}

quint16 RequirePort(quint16 port, std::string_view what)
{
    if (port == 0)
        RefusePort("0", what);
    return port;
}
