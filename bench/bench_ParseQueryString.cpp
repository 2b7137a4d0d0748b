// Decoding one alert field line into a fresh table, as each of the eight alert windows does for
// every alert, against the same decoding into a std::unordered_map. Goal: ratio <= 2.
#include "shared/StringStringHashtables.h"
#include "shared/wire/UrlEncode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using TClock = std::chrono::steady_clock;

volatile std::size_t Sink;

// The same pair rules, with the same decoder, so that only the container differs.
void ParseIntoUnorderedMap(std::string_view line,
                           std::unordered_map<std::string, std::string> &fields)
{
    while (!line.empty()) {
        const std::size_t amp = line.find('&');
        const std::string_view pair = line.substr(0, amp);
        line = amp == std::string_view::npos ? std::string_view() : line.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos)
            fields.insert_or_assign(UrlDecode(pair.substr(0, eq)), UrlDecode(pair.substr(eq + 1)));
    }
}

std::size_t DecodeIntoHashtable(const std::string &line)
{
    THashTable fields(0);
    ParseQueryString(line, fields);
    return fields.Get("w_id").size() + fields.Get("symbol").size();
}

// Reads the fields as the window does: copies of their values, empty for an absent one.
std::size_t DecodeIntoUnorderedMap(const std::string &line)
{
    std::unordered_map<std::string, std::string> fields;
    ParseIntoUnorderedMap(line, fields);
    const auto get = [&fields](const std::string &key) {
        const auto found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    };
    return get("w_id").size() + get("symbol").size();
}

template <typename Decode> double NanosecondsPerLine(Decode decode, const std::string &line)
{
    constexpr int Lines = 20000;
    std::size_t sink = 0;
    const auto start = TClock::now();
    for (int i = 0; i < Lines; ++i)
        sink += decode(line);
    const auto elapsed = TClock::now() - start;
    Sink = Sink + sink;
    return std::chrono::duration<double, std::nano>(elapsed).count() / Lines;
}

// Rounds alternate between the two so that both see the same machine load; the best round of
// each counts.
void Compare(const char *name, const std::string &line)
{
    double table = 1e300, map = 1e300;
    for (int round = 0; round < 25; ++round) {
        table = std::min(table, NanosecondsPerLine(DecodeIntoHashtable, line));
        map = std::min(map, NanosecondsPerLine(DecodeIntoUnorderedMap, line));
    }
    std::printf("%s_line_bytes: %zu\n", name, line.size());
    std::printf("%s_hashtable_ns_per_line: %.1f\n", name, table);
    std::printf("%s_unordered_map_ns_per_line: %.1f\n", name, map);
    std::printf("%s_hashtable_to_unordered_map_ratio: %.2f\n", name, table / map);
}

} // namespace

int main()
{
    Compare("quickstrike", "w_id=2&symbol=BRK%2EB&last=412.5012&prev_close=410.0275"
                           "&sma_divergence=-0.35172910&time=10%3A31%3A07%20AM%20ET&exchange=NYSE");
    Compare("bollinger", "w_id=3&symbol=BRK%2EB&last=412.5012&prev_close=410.0275"
                         "&sma_divergence=-0.351729&time=10%3A31%3A07%20AM&action=add"
                         "&dist_from_bb=0.271");
    return 0;
}
