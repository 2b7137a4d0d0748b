// Writes one of the program's sounds, 16-bit mono PCM at 44.1 kHz. Made at build time so the
// repository holds their recipes, not binaries.
//   chime (the default): the alert sound, a short rising two-tone chime with a soft attack and an
//     exponential decay, so it is heard without startling.
//   alarm: the feed's loss, a falling two-tone call sounded twice, lower and harder than the
//     chime so that no trader takes it for an alert.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double ChimeSeconds = 0.35;
// Each tone of the alarm, the pause after it, and the two tones sounded twice.
constexpr double AlarmTone = 0.18;
constexpr double AlarmPause = 0.04;
constexpr double AlarmSeconds = 4 * (AlarmTone + AlarmPause);
constexpr double Pi = std::numbers::pi;

double Chime(double t)
{
    const double attack = std::min(1.0, t / 0.004);
    const double high = t < 0.09 ? 0.0 : std::exp(-(t - 0.09) * 14);
    return attack * (0.45 * std::exp(-t * 11) * std::sin(2 * Pi * 880 * t) +
                     0.35 * high * std::sin(2 * Pi * 1318.5 * t));
}

double Alarm(double t)
{
    const int step = int(t / (AlarmTone + AlarmPause));
    const double inTone = t - step * (AlarmTone + AlarmPause);
    if (inTone >= AlarmTone)
        return 0;
    // F#5 falling to B4; a third harmonic gives the tone an edge the chime does not have.
    const double frequency = step % 2 == 0 ? 740 : 494;
    const double envelope = std::min({1.0, inTone / 0.005, (AlarmTone - inTone) / 0.02}) * 0.5;
    return envelope *
           (std::sin(2 * Pi * frequency * t) + 0.25 * std::sin(2 * Pi * 3 * frequency * t));
}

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
    const bool alarm = argc == 3 && std::strcmp(argv[2], "alarm") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !alarm && std::strcmp(argv[2], "chime") != 0)) {
        std::fprintf(stderr, "usage: %s OUT.wav [chime|alarm]\n", argv[0]);
        return 2;
    }
    const int frames = int(Rate * (alarm ? AlarmSeconds : ChimeSeconds));
    std::vector<unsigned char> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / Rate;
        const double value = alarm ? Alarm(t) : Chime(t);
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
