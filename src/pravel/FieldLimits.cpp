#include "pravel/FieldLimits.h"

#include "shared/MiscDebugWindows.h"

namespace {

bool OverlongFieldReported = false;

bool IsContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of a bidirectional control at the start of text, or 0: U+061C, U+200E, U+200F,
// U+202A to U+202E and U+2066 to U+2069.
std::size_t BidiControlLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C)
        return 2;
    if (text.size() < 3 || byte(0) != 0xE2)
        return 0;
    if (byte(1) == 0x80 &&
        (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
        return 3;
    if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
        return 3;
    return 0;
}

// The length of what CleanSymbol drops at the start of text: a C0 control, DEL or a
// bidirectional control; 0 when it keeps the first byte.
std::size_t DroppedLength(std::string_view text)
{
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    return BidiControlLength(text);
}

} // namespace

std::string_view CutToBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string CleanSymbol(std::string_view symbol)
{
    std::string clean;
    clean.reserve(symbol.size());
    while (!symbol.empty()) {
        if (const std::size_t dropped = DroppedLength(symbol)) {
            symbol.remove_prefix(dropped);
            continue;
        }
        clean += symbol.front();
        symbol.remove_prefix(1);
    }
    return clean;
}

bool IsAlertSymbol(std::string_view symbol)
{
    if (symbol.empty() || symbol.size() > MaxSymbolBytes)
        return false;
    for (; !symbol.empty(); symbol.remove_prefix(1))
        if (DroppedLength(symbol) > 0)
            return false;
    return true;
}

void ReportOverlongField(std::string_view field, std::size_t cap)
{
    if (OverlongFieldReported)
        return;
    OverlongFieldReported = true;
    DebugOutput("Invalid data from server: a \"" + std::string(field) + "\" field longer than " +
                std::to_string(cap) +
                " bytes (an alert with such a symbol is dropped, any other such field cut); "
                "later ones on this connection are not reported.");
}

void RearmFieldReports()
{
    OverlongFieldReported = false;
}
