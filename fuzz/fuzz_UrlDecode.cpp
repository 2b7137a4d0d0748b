// Percent-decoding and field-line parsing of arbitrary bytes, whole or field by field, against
// plain reference decoders.
#include "FuzzCheck.h"
#include "shared/StringStringHashtables.h"
#include "shared/wire/UrlEncode.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Returns 0 to 15 for a hex digit of either case and -1 for any other character, so a caller must
// test the sign before using the value.
int ReferenceHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ReferenceDecode(const std::string &s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the percent sign: "%41" gives 4 * 16 + 1 = 65, 'A',
        // while "%4" at the end or "%zz" is copied as it stands. Output is not scanned again, so
        // "%2541" becomes "%41".
        if (s[i] == '%' && i + 2 < s.size() && ReferenceHex(s[i + 1]) >= 0 &&
            ReferenceHex(s[i + 2]) >= 0) {
            out += char(ReferenceHex(s[i + 1]) * 16 + ReferenceHex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits before decoding, so an escaped '&' or '=' stays inside its key or value. A repeated key
// keeps its last value.
std::map<std::string, std::string> ReferenceParse(const std::string &line)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find('&', start);
        if (end == std::string::npos)
            end = line.size();
        const std::string pair = line.substr(start, end - start);
        // Only the first '=' divides, so "a=b=c" gives "b=c" for "a"; a piece without one is
        // dropped, and "=x" has the empty key.
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos)
            fields[ReferenceDecode(pair.substr(0, eq))] = ReferenceDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);

    const std::string decoded = UrlDecode(input);
    Check(decoded.size() <= input.size());
    Check(decoded == ReferenceDecode(input));

    THashTable table(0);
    ParseQueryString(input, table);
    const auto expected = ReferenceParse(input);
    // Equal counts, with every expected key found below, rule out extra entries in the table.
    Check(table.Count() == int(expected.size()));
    for (const auto &[key, value] : expected) {
        Check(table.ContainsKey(key));
        Check(table.Get(key) == value);
    }

    // Single fields, and several in one pass, as the table holds them; absent ones empty.
    std::vector<std::string_view> keys{"w_id", "symbol", "absent"};
    // These views point into the keys of the map, which must stay unchanged while they are used.
    for (const auto &field : expected)
        keys.push_back(field.first);
    std::vector<std::string_view> found(keys.size());
    FindQueryStringValues(input, keys, found);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto listed = expected.find(std::string(keys[i]));
        const std::string value = listed == expected.end() ? std::string() : listed->second;
        // The batch lookup yields values still encoded, whereas QueryStringValue decodes them
        // itself.
        Check(UrlDecode(found[i]) == value);
        Check(QueryStringValue(input, keys[i]) == value);
    }

    std::string left, right;
    SplitAt("\r\n", input, left, right);
    const std::size_t at = input.find("\r\n");
    // The size test pins the split to the first separator: "a\r\nb\r\nc" must give "a" and
    // "b\r\nc".
    Check(at == std::string::npos ? left == input && right.empty()
                                  : left + "\r\n" + right == input && left.size() == at);
    return 0;
}
