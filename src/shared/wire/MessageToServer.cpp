/*
 * Turns a request, a list of key and value pairs, into the bytes of one wire frame, and separately
 * into readable text for reports. RequestFrame builds the frame from AppendWireString, which puts
 * a length from AppendWireInteger before each text. The functions share no state and only append
 * to or return strings.
 */
#include "shared/wire/MessageToServer.h"

#include "shared/Exception.h"

#include <charconv>

namespace MessageToServerDetail {

std::string IntegerText(std::int64_t value)
{
    return std::to_string(value);
}

std::string FloatText(long double value)
{
    // Always '.': the text goes to the server, whose reading must not depend on the user's
    // locale.
    char text[64];
    // Fifteen significant digits without padding zeros: 1.5 gives "1.5", and 1e20 gives "1e+20".
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

} // namespace MessageToServerDetail

bool MessageIsEmpty(const TMessageToServer &message)
{
    for (const TMessagePair &pair : message)
        if (!pair.Key.empty())
            return false;
    return true;
}

std::string MessageToString(const TMessageToServer &message)
{
    std::string text = "(";
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i > 0)
            text += ", ";
        const TMessagePair &pair = message[i];
        text += '"';
        text += pair.Key;
        text += "\" --> \"";
        text +=
            pair.Key == "password" ? std::string_view("********") : std::string_view(pair.Value);
        text += '"';
    }
    text += ')';
    return text;
}

void AppendWireInteger(std::string &out, std::int32_t value)
{
    // Goes through unsigned so that negative values shift predictably; 258 becomes the bytes 02 01
    // 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    const char bytes[4] = {char(bits & 0xff), char(bits >> 8 & 0xff), char(bits >> 16 & 0xff),
                           char(bits >> 24 & 0xff)};
    out.append(bytes, sizeof bytes);
}

void AppendWireString(std::string &out, std::string_view text)
{
    // The length travels as a signed 32-bit integer, so a longer text could not be described.
    PRAVEL_ASSERT(text.size() <= std::size_t(std::numeric_limits<std::int32_t>::max()));
    AppendWireInteger(out, static_cast<std::int32_t>(text.size()));
    out.append(text);
}

std::string RequestFrame(const TMessageToServer &message, std::int32_t messageId)
{
    PRAVEL_ASSERT(messageId >= 0);
    std::string frame;
    if (messageId > 0) {
        AppendWireString(frame, "message_id");
        AppendWireString(frame, std::to_string(messageId));
    }
    for (const TMessagePair &pair : message) {
        // Written out, an empty key would be a zero length, which reads as the end of the frame
        // and would cut off the pairs after it.
        if (pair.Key.empty())
            continue;
        AppendWireString(frame, pair.Key);
        AppendWireString(frame, pair.Value);
    }
    // No key is ever empty, so a zero length where a key belongs ends the frame.
    AppendWireInteger(frame, 0);
    return frame;
}
