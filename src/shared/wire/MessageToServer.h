#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One request to the alert server: ordered Key/Value byte strings. Duplicate keys are sent as
// they stand; a pair with an empty key stays in the message but never reaches the wire.
struct TMessagePair
{
    std::string Key;
    std::string Value;

    bool operator==(const TMessagePair &) const = default;
};

using TMessageToServer = std::vector<TMessagePair>;

// Sent unencoded before the compressed upward stream: the server compresses its answers, and
// reads compressed requests from then on.
inline constexpr std::string_view ServerPreamble =
    "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";
static_assert(ServerPreamble.size() == 59);

namespace MessageToServerDetail {

template <typename T> inline constexpr bool Unsupported = false;

template <typename T>
inline constexpr bool IsCharPointer = std::is_same_v<T, const char *> || std::is_same_v<T, char *>;

template <typename T>
inline constexpr bool IsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
    std::is_same_v<T, char32_t>;

// Integers other than characters and Boolean, as long as every value fits a signed 64 bits.
template <typename T> constexpr bool IsWholeNumberType()
{
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !IsCharacter<T>)
        return std::uintmax_t(std::numeric_limits<T>::max()) <=
               std::uintmax_t(std::numeric_limits<std::int64_t>::max());
    else
        return false;
}

std::string IntegerText(std::int64_t value);
std::string FloatText(long double value);

template <typename T> std::string FieldText(const T &value)
{
    using Plain = std::remove_cv_t<std::decay_t<T>>;
    if constexpr (std::is_same_v<Plain, bool>)
        return value ? "1" : "0";
    else if constexpr (std::is_same_v<Plain, char>)
        return std::string(1, value);
    else if constexpr (IsWholeNumberType<Plain>())
        return IntegerText(value);
    else if constexpr (std::is_floating_point_v<Plain>)
        return FloatText(value);
    else if constexpr (std::is_array_v<T> && IsCharPointer<Plain>)
        // A character array need not hold a terminator; its text ends at the first zero byte.
        return std::string(value, std::find(value, value + std::extent_v<T>, '\0'));
    else if constexpr (IsCharPointer<Plain>)
        return value ? std::string(value) : std::string();
    else if constexpr (std::is_same_v<Plain, std::string> ||
                       std::is_same_v<Plain, std::string_view>)
        return std::string(value);
    else
        static_assert(Unsupported<T>, "Unknown field type.");
}

} // namespace MessageToServerDetail

// Builds a request from alternating keys and values: MakeMessageToServer("command", "ping",
// "response", '1'). Integers become decimal text, Boolean "1" or "0", a char one byte, floating
// point 15 significant digits with a '.', strings themselves. Any other type, or an odd number
// of values, does not compile.
template <typename... Values> TMessageToServer MakeMessageToServer(const Values &...values)
{
    static_assert(sizeof...(Values) % 2 == 0, "Assertion failure");
    std::string texts[] = {MessageToServerDetail::FieldText(values)..., std::string()};
    TMessageToServer message;
    message.reserve(sizeof...(Values) / 2);
    for (std::size_t i = 0; i + 1 < sizeof...(Values); i += 2)
        message.push_back({std::move(texts[i]), std::move(texts[i + 1])});
    return message;
}

// True when no pair would reach the wire.
bool MessageIsEmpty(const TMessageToServer &message);

// ("command" --> "ping", "response" --> "1"), for error reports. A "password" value is masked,
// so that a report never shows it.
std::string MessageToString(const TMessageToServer &message);

// Wire integers and strings: a 4-byte little-endian signed integer, a string as its byte count
// in that form followed by the bytes.
void AppendWireInteger(std::string &out, std::int32_t value);
void AppendWireString(std::string &out, std::string_view text);

// The uncompressed frame of one request: "message_id" and the id first when the request waits
// for a response (messageId above 0), then every pair with a non-empty key, then the integer 0.
std::string RequestFrame(const TMessageToServer &message, std::int32_t messageId = 0);
