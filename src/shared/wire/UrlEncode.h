#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

// Cuts Text at the first occurrence of Separator: Left is what comes before it, Right what comes
// after it. Without an occurrence Left is all of Text and Right is empty. Text may be a view of
// Left or Right.
void SplitAt(std::string_view separator, std::string_view text, std::string &left,
             std::string &right);
// The same cut without copies: views of Text.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view separator,
                                                      std::string_view text);

// The value of one hexadecimal digit, either case; only meaningful for such digits.
int HexDigitValue(char ch);

// Undoes percent-encoding in one pass. A "%" without two hexadecimal digits after it stays as
// it is, and "+" stays a plus sign. Never fails.
std::string UrlDecode(std::string_view text);

// Calls visit(key, value), both still encoded, for every pair of the "&"-joined line that has
// "=". Keys and values are short, so both are read a character at a time: the key up to its "="
// (or the "&" of a pair without one), the value up to the next "&".
template <typename Visit> void ForEachQueryStringPair(std::string_view line, Visit &&visit)
{
    const char *at = line.data();
    const char *const end = at + line.size();
    while (at != end) {
        const char *const keyStart = at;
        while (at != end && *at != '=' && *at != '&')
            ++at;
        if (at == end)
            break;
        if (*at == '&') {
            ++at;
            continue;
        }
        const char *const valueStart = at + 1;
        const char *valueEnd = valueStart;
        while (valueEnd != end && *valueEnd != '&')
            ++valueEnd;
        visit(std::string_view(keyStart, std::size_t(at - keyStart)),
              std::string_view(valueStart, std::size_t(valueEnd - valueStart)));
        at = valueEnd == end ? end : valueEnd + 1;
    }
}

// The decoded value of the last pair whose decoded key is Key (so what a table of all pairs, each
// side percent-decoded after the split, would hold under Key), or the empty string when there is
// none. It decodes nothing else, for a reader that looks at one field before deciding whether it
// needs the others.
std::string QueryStringValue(std::string_view line, std::string_view key);

// The same for several keys in one pass over the line, without decoding: EncodedValues[i] is
// the still-encoded value of the last pair whose decoded key is Keys[i] (empty when
// there is none). For a reader that wants a few known fields, not a table of all of them.
void FindQueryStringValues(std::string_view line, std::span<const std::string_view> keys,
                           std::span<std::string_view> encodedValues);

// UrlDecode into a buffer the caller keeps, which spares an allocation per text in a loop.
void UrlDecodeInto(std::string_view text, std::string &out);
