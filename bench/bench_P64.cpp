// P64 encoding of the HTTP tunnel's largest chunk against a plain base-64 encoder.
#include "shared/transport/P64.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using TClock = std::chrono::steady_clock;

// Writing the summed sizes to a volatile forces the program to produce them, so the compiler
// cannot drop the timed loop as dead work.
volatile std::size_t Sink;

// Standard base 64 with padding, written the obvious way, as the baseline.
std::string Base64Encode(std::string_view data)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The '='
    // fill is the padding, so the tail below writes only data characters.
    std::string out((data.size() + 2) / 3 * 4, '=');
    char *o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3, o += 4) {
        // Without the casts, a negative char would sign-extend and push v >> 18 outside the
        // alphabet.
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 |
                           (unsigned char)data[i + 2];
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[(v >> 12) & 63];
        o[2] = alphabet[(v >> 6) & 63];
        o[3] = alphabet[v & 63];
    }
    // One byte left over writes two characters and keeps "=="; two write three and keep "=".
    if (i < data.size()) {
        const bool two = data.size() - i == 2;
        const unsigned v = (unsigned char)data[i] << 16 | (two ? (unsigned char)data[i + 1] : 0)
                                                              << 8;
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[(v >> 12) & 63];
        if (two)
            o[2] = alphabet[(v >> 6) & 63];
    }
    return out;
}

template <typename Encode> double MicrosecondsPerChunk(Encode encode, const std::string &chunk)
{
    constexpr int Chunks = 2000;
    std::size_t sink = 0;
    const auto start = TClock::now();
    for (int i = 0; i < Chunks; ++i)
        sink += encode(chunk).size();
    const auto elapsed = TClock::now() - start;
    Sink = Sink + sink;
    return std::chrono::duration<double, std::micro>(elapsed).count() / Chunks;
}

} // namespace

int main()
{
    std::string chunk(6000, '\0');
    unsigned state = 1;
    for (char &c : chunk) {
        // The fixed seed and unsigned wraparound give the same bytes on every run; the first is
        // 0xC6.
        state = state * 1103515245 + 12345;
        c = char(state >> 16);
    }

    double p64 = 1e300, base64 = 1e300;
    // Alternating the encoders exposes both to similar machine load, and the minimum discards
    // rounds slowed by interruptions.
    for (int round = 0; round < 25; ++round) {
        p64 = std::min(p64, MicrosecondsPerChunk(P64Encode, chunk));
        base64 = std::min(base64, MicrosecondsPerChunk(Base64Encode, chunk));
    }
    std::printf("p64_chunk_bytes: %zu\n", chunk.size());
    std::printf("p64_us_per_chunk: %.2f\n", p64);
    std::printf("base64_us_per_chunk: %.2f\n", base64);
    // Bytes per microsecond equal MB per second: 6000 bytes in 3 us is 2000.
    std::printf("p64_MB_per_s: %.0f\n", chunk.size() / p64);
    std::printf("p64_to_base64_ratio: %.2f\n", p64 / base64);
    return 0;
}
