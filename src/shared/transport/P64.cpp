#include "shared/transport/P64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct TP64Table
{
    char Chars[64] = {};
    int Count = 0;
};

constexpr TP64Table MakeP64Chars()
{
    TP64Table table;
    for (char c = 'a'; c <= 'z'; ++c)
        table.Chars[table.Count++] = c;
    for (char c = 'A'; c <= 'Z'; ++c)
        table.Chars[table.Count++] = c;
    for (char c = '0'; c <= '9'; ++c)
        table.Chars[table.Count++] = c;
    table.Chars[table.Count++] = '_';
    table.Chars[table.Count++] = '-';
    return table;
}

// Built at compile time, so a wrong alphabet stops the build instead of the program.
constexpr TP64Table P64Table = MakeP64Chars();
static_assert(P64Table.Count == 64);
constexpr const char *P64Chars = P64Table.Chars;

constexpr std::array<int, 256> MakeP64Values()
{
    std::array<int, 256> values{};
    for (int &value : values)
        value = -1;
    for (int i = 0; i < 64; ++i)
        values[std::uint8_t(P64Chars[i])] = i;
    return values;
}

constexpr std::array<int, 256> P64Values = MakeP64Values();

} // namespace

std::string P64Encode(std::string_view data)
{
    const std::size_t n = data.size();
    const std::size_t whole = n / 3;
    const std::size_t tail = n % 3;
    std::string result(4 * whole + (tail == 0 ? 0 : tail + 1), '\0');

    const auto *in = reinterpret_cast<const std::uint8_t *>(data.data());
    char *out = result.data();
    for (std::size_t g = 0; g < whole; ++g, in += 3, out += 4) {
        const unsigned b0 = in[0], b1 = in[1], b2 = in[2];
        out[0] = P64Chars[b0 >> 2];
        out[1] = P64Chars[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = P64Chars[((b1 & 15) << 2) | (b2 >> 6)];
        out[3] = P64Chars[b2 & 63];
    }
    if (tail != 0) {
        const unsigned b0 = in[0];
        const unsigned b1 = tail == 2 ? in[1] : 0;
        out[0] = P64Chars[b0 >> 2];
        out[1] = P64Chars[((b0 & 3) << 4) | (b1 >> 4)];
        if (tail == 2)
            out[2] = P64Chars[(b1 & 15) << 2];
    }
    return result;
}

std::optional<std::string> P64Decode(std::string_view text)
{
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int value = P64Values[std::uint8_t(c)];
        if (value < 0)
            return std::nullopt;
        bits = bits << 6 | std::uint32_t(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char(bits >> count & 0xff);
        }
    }
    return out;
}
