#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first of a and b in [at, end), or end; start is where the text begins, at or before at.
// Sixteen bytes are compared at a time where SSE2 is there: the fields of a line are short, and
// a loop a byte at a time mispredicts its end on every one. A span shorter than sixteen is read
// as the last sixteen bytes of the text, so nothing outside it is ever read.
inline const char *FindFirstOf(const char *start, const char *at, const char *end, char a, char b)
{
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a);
    const __m128i wantB = _mm_set1_epi8(b);
    const auto hitsAt = [&](const char *chunk) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chunk));
        return unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, wantA), _mm_cmpeq_epi8(bytes, wantB))));
    };
    for (; end - at >= 16; at += 16)
        if (const unsigned hits = hitsAt(at))
            return at + __builtin_ctz(hits);
    if (at != end && end - start >= 16) {
        const char *const chunk = end - 16;
        const unsigned hits = hitsAt(chunk) >> (at - chunk);
        return hits ? at + __builtin_ctz(hits) : end;
    }
#else
    (void)start;
#endif
    while (at != end && *at != a && *at != b)
        ++at;
    return at;
}

// Calls visit(key, value), both still encoded, for every pair of the "&"-joined line that has
// "=": the key up to its "=" (or the "&" of a pair without one), the value up to the next "&".
template <typename Visit> void ForEachQueryStringPair(std::string_view line, Visit &&visit)
{
    const char *const start = line.data();
    const char *const end = start + line.size();
    const char *at = start;
    while (at != end) {
        const char *const keyStart = at;
        at = FindFirstOf(start, at, end, '=', '&');
        if (at == end)
            break;
        if (*at == '&') {
            ++at;
            continue;
        }
        const char *const valueStart = at + 1;
        const char *const valueEnd = FindFirstOf(start, valueStart, end, '&', '&');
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
