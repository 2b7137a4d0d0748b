#pragma once

#include <algorithm>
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
// "=" and that wanted(pair) lets through; the others are passed over without a look for their
// "=". The separators are single characters, so the searches are plain character scans.
template <typename Wanted, typename Visit>
void ForEachQueryStringPair(std::string_view line, Wanted &&wanted, Visit &&visit)
{
    while (!line.empty()) {
        const std::size_t amp = line.find('&');
        const std::string_view pair = line.substr(0, amp);
        line.remove_prefix(amp == std::string_view::npos ? line.size() : amp + 1);
        if (!wanted(pair))
            continue;
        // Keys are short: a loop finds the "=" sooner than a library search would.
        const auto eq = std::find(pair.begin(), pair.end(), '=');
        if (eq != pair.end())
            visit(pair.substr(0, std::size_t(eq - pair.begin())),
                  pair.substr(std::size_t(eq - pair.begin()) + 1));
    }
}

template <typename Visit> void ForEachQueryStringPair(std::string_view line, Visit &&visit)
{
    ForEachQueryStringPair(
        line, [](std::string_view) { return true; }, visit);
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
