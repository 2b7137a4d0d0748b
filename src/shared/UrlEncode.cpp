/*
 * Takes query strings apart and decodes them. ParseQueryString cuts the line into pairs, and pairs
 * into key and value, as views that copy nothing; UrlDecode then makes the strings that go into
 * the table.
 */
#include "UrlEncode.h"

#include "StringStringHashtables.h"

#include <utility>

namespace {

// Both views point into text and are valid only as long as its storage. A missing separator and
// one at the very end both leave the second view empty.
std::pair<std::string_view, std::string_view> SplitView(std::string_view separator,
                                                        std::string_view text)
{
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + separator.size())};
}

bool IsHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

} // namespace

void SplitAt(std::string_view separator, std::string_view text, std::string &left,
             std::string &right)
{
    const auto [leftView, rightView] = SplitView(separator, text);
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
    // Clearing bit 0x20 turns lower case into upper: 'f' (0x66) becomes 'F' (0x46), and 0x46 -
    // 0x41 + 10 is 15.
    return (code & ~0x20u) - 'A' + 10;
}

std::string UrlDecode(std::string_view text)
{
    // Decoding never lengthens the text, so its size is enough room; the surplus is cut off at the
    // end.
    std::string result(text.size(), '\0');
    std::size_t j = 0;
    for (std::size_t i = 0; i < text.size(); ++j) {
        // Both digits must lie inside the text, so "%4" at the end is copied as it is. Output is
        // not looked at again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) &&
            IsHexDigit(text[i + 2])) {
            result[j] =
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 3;
        } else {
            result[j] = text[i];
            i += 1;
        }
    }
    result.resize(j);
    return result;
}

void ParseQueryString(std::string_view line, tHashTable &table)
{
    std::string_view rest = line;
    while (!rest.empty()) {
        // An empty pair, as in "a=1&&b=2", has no "=" and is dropped. "a=b=c" is cut at its first
        // "=", giving the value "b=c", while "a=" stores an empty value.
        const auto [pair, afterPair] = SplitView("&", rest);
        rest = afterPair;
        const auto [key, value] = SplitView("=", pair);
        // Only a pair with "=" leaves a key shorter than the pair.
        if (key.size() != pair.size())
            table.Put(UrlDecode(key), UrlDecode(value));
    }
}
