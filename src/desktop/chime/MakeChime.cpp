// Writes the program's alert sound: a short two-tone chime, 16-bit mono PCM at 44.1 kHz, with a
// soft attack and an exponential decay, so it is heard without startling. Made at build time so
// the repository holds its recipe, not a binary.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double Seconds = 0.35;

void Put16(std::vector<unsigned char> &out, unsigned value)
{
    out.push_back(value & 0xff);
    out.push_back(value >> 8 & 0xff);
}

void Put32(std::vector<unsigned char> &out, std::uint32_t value)
{
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
        return 2;
    }
    const int frames = int(Rate * Seconds);
    std::vector<unsigned char> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / Rate;
        const double attack = std::min(1.0, t / 0.004);
        const double high = t < 0.09 ? 0.0 : std::exp(-(t - 0.09) * 14);
        const double value =
            attack * (0.45 * std::exp(-t * 11) * std::sin(2 * std::numbers::pi * 880 * t) +
                      0.35 * high * std::sin(2 * std::numbers::pi * 1318.5 * t));
        Put16(samples, std::uint16_t(std::int16_t(std::lround(value * 32767))));
    }
    std::vector<unsigned char> wav{'R', 'I', 'F', 'F'};
    Put32(wav, std::uint32_t(36 + samples.size()));
    for (const char ch : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        wav.push_back(ch);
    Put32(wav, 16);
    Put16(wav, 1); // PCM
    Put16(wav, 1); // mono
    Put32(wav, Rate);
    Put32(wav, Rate * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    for (const char ch : {'d', 'a', 't', 'a'})
        wav.push_back(ch);
    Put32(wav, std::uint32_t(samples.size()));
    wav.insert(wav.end(), samples.begin(), samples.end());

    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(wav.data(), 1, wav.size(), file) != wav.size() || std::fclose(file)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
