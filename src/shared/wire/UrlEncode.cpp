/*
 * Cuts text at a separator, undoes percent-encoding and looks up fields in a "&"-joined line. A
 * lookup for one key runs as a one-element case of the lookup for several, which records views of
 * the encoded values, so only the value found is decoded at the end. Those views point into the
 * caller's line and are valid only as long as it is.
 */
#include "shared/wire/UrlEncode.h"

#include "shared/Exception.h"

#include <algorithm>
#include <utility>

namespace {

bool IsHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

} // namespace

std::pair<std::string_view, std::string_view> SplitAt(std::string_view separator,
                                                      std::string_view text)
{
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    // An empty separator is found at 0, which leaves the left part empty and the right part the
    // whole text.
    return {text.substr(0, at), text.substr(at + separator.size())};
}

void SplitAt(std::string_view separator, std::string_view text, std::string &left,
             std::string &right)
{
    const auto [leftView, rightView] = SplitAt(separator, text);
    // Both parts are copied out before either output is written: text may view one of them.
    std::string newLeft(leftView);
    std::string newRight(rightView);
    left = std::move(newLeft);
    right = std::move(newRight);
}

int HexDigitValue(char ch)
{
    const auto code = static_cast<unsigned char>(ch);
    if (code >= '0' && code <= '9')
        return code - '0';
    // Clearing bit 0x20 folds lower case onto upper: 'c' (0x63) becomes 'C' (0x43), and 67 - 65 +
    // 10 gives 12.
    return (code & ~0x20u) - 'A' + 10;
}

void UrlDecodeInto(std::string_view text, std::string &out)
{
    out.resize(text.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < text.size(); ++j) {
        // Both digits must lie inside the text, so a final "%4" is copied unchanged. Decoded bytes
        // are not scanned again: "%2541" gives "%41", not "A".
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
            IsHexDigit(text[i + 2])) {
            out[j] =
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 3;
        } else {
            out[j] = text[i];
            i += 1;
        }
    }
    out.resize(j);
}

std::string UrlDecode(std::string_view text)
{
    std::string result;
    UrlDecodeInto(text, result);
    return result;
}

void FindQueryStringValues(std::string_view line, std::span<const std::string_view> keys,
                           std::span<std::string_view> encodedValues)
{
    PRAVEL_ASSERT(keys.size() == encodedValues.size());
    std::fill(encodedValues.begin(), encodedValues.end(), std::string_view());
    // Later matches overwrite earlier ones, so the last pair wins, and a key listed twice fills
    // both its places.
    const auto take = [&](std::string_view key, std::string_view value) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                encodedValues[i] = value;
    };
    ForEachQueryStringPair(line, [&](std::string_view key, std::string_view value) {
        // A key without "%" is its own decoding, which spares nearly every key the decoder and
        // the string it would need.
        if (key.find('%') == std::string_view::npos)
            take(key, value);
        else
            take(UrlDecode(key), value);
    });
}

std::string QueryStringValue(std::string_view line, std::string_view key)
{
    std::string_view found;
    FindQueryStringValues(line, {&key, 1}, {&found, 1});
    return UrlDecode(found);
}
