/*
 * Turns a WAVE file into a sample format and the raw sample bytes. ReadWaveSound maps the URL to a
 * path, bounds the size and passes the bytes to DecodeWaveSound, which walks the chunks until it
 * meets the samples. Whatever does not fit ends in Refuse, which throws, so a returned sound has a
 * supported format and at least one whole frame.
 */
#include "desktop/WaveSound.h"

#include <QFile>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint16_t FormatPcm = 1;
constexpr std::uint16_t FormatFloat = 3;
constexpr std::uint16_t FormatExtensible = 0xFFFE;

// Starts at the last byte, the most significant: 44 AC 00 00 (hex) gives 0xAC44, 44100. The cast
// to unsigned char keeps bytes above 7F from being sign-extended over the higher ones. The caller
// makes sure that count bytes, at most 4, are there.
std::uint32_t ReadLittleEndian(const char *bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

[[noreturn]] void Refuse(const std::string &why)
{
    throw EUnreadableSound(why);
}

QAudioFormat::SampleFormat SampleFormat(std::uint16_t encoding, std::uint16_t bits)
{
    if (encoding == FormatFloat && bits == 32)
        return QAudioFormat::Float;
    if (encoding == FormatPcm && bits == 8)
        return QAudioFormat::UInt8;
    if (encoding == FormatPcm && bits == 16)
        return QAudioFormat::Int16;
    if (encoding == FormatPcm && bits == 32)
        return QAudioFormat::Int32;
    Refuse(std::to_string(bits) + "-bit " + (encoding == FormatFloat ? "float" : "integer") +
           " samples are not supported");
}

QAudioFormat ReadFormat(std::string_view chunk)
{
    // The fixed offsets read below end at byte 16, so this check must come first.
    if (chunk.size() < 16)
        Refuse("its format chunk is too short");
    std::uint16_t encoding = std::uint16_t(ReadLittleEndian(chunk.data(), 2));
    const std::uint32_t channels = ReadLittleEndian(chunk.data() + 2, 2);
    const std::uint32_t rate = ReadLittleEndian(chunk.data() + 4, 4);
    const std::uint32_t blockAlign = ReadLittleEndian(chunk.data() + 12, 2);
    const std::uint16_t bits = std::uint16_t(ReadLittleEndian(chunk.data() + 14, 2));
    if (encoding == FormatExtensible) {
        // The sub-format's first two bytes are the plain format's code.
        if (chunk.size() < 40)
            Refuse("its extensible format chunk is too short");
        encoding = std::uint16_t(ReadLittleEndian(chunk.data() + 24, 2));
    }
    // Runs after the extensible code is resolved and before SampleFormat, whose message knows only
    // float and integer.
    if (encoding != FormatPcm && encoding != FormatFloat)
        Refuse("its samples are compressed (format " + std::to_string(encoding) + ")");
    if (channels < 1 || channels > 8)
        Refuse("it has " + std::to_string(channels) + " channels");
    if (rate < 1000 || rate > 384000)
        Refuse("its sample rate " + std::to_string(rate) + " Hz is out of range");
    QAudioFormat format;
    format.setSampleFormat(SampleFormat(encoding, bits));
    format.setChannelCount(int(channels));
    format.setSampleRate(int(rate));
    // 16-bit stereo must state 2 * 2 = 4 bytes a frame. Samples padded to a wider container fail
    // here rather than being played as noise.
    if (blockAlign != std::uint32_t(format.bytesPerFrame()))
        Refuse("its frame size does not match its sample size");
    return format;
}

} // namespace

TWaveSound DecodeWaveSound(const QByteArray &file)
{
    const std::string_view bytes(file.constData(), std::size_t(file.size()));
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        Refuse("it is not a WAVE file");
    std::optional<QAudioFormat> format;
    std::size_t at = 12;
    // The subtraction is unsigned, so at must never pass the end: the header check covers the
    // first 12 bytes, this test the 8 added below, and the step at the loop's end is clamped.
    while (bytes.size() - at >= 8) {
        const std::string_view id = bytes.substr(at, 4);
        const std::size_t declared = ReadLittleEndian(bytes.data() + at + 4, 4);
        at += 8;
        // A writer that could not know the length leaves it too large; the file's end bounds it.
        const std::string_view chunk = bytes.substr(at, std::min(declared, bytes.size() - at));
        if (id == "fmt ") {
            format = ReadFormat(chunk);
        } else if (id == "data") {
            if (!format)
                Refuse("its samples come before their format");
            const qsizetype frame = format->bytesPerFrame();
            // Drops a frame cut off at the end: 10 bytes at 4 a frame leave 8.
            const qsizetype whole = qsizetype(chunk.size()) / frame * frame;
            if (whole == 0)
                Refuse("it holds no samples");
            return {*format, QByteArray(chunk.data(), whole)};
        }
        // Chunks are padded to an even length.
        at += std::min(chunk.size() + chunk.size() % 2, bytes.size() - at);
    }
    Refuse(format ? "it holds no samples" : "it has no format chunk");
}

TWaveSound ReadWaveSound(const QUrl &source)
{
    // "qrc:/sounds/a.wav" becomes ":/sounds/a.wav", the form QFile opens. For a URL that is
    // neither a resource nor a local file, toLocalFile gives an empty path, refused next.
    const QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path()
                                                                 : source.toLocalFile();
    if (path.isEmpty())
        Refuse("only resource and local file URLs are read");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Refuse(file.errorString().toStdString());
    if (file.size() > LargestWaveFile)
        Refuse("it is larger than " + std::to_string(LargestWaveFile / 1024 / 1024) + " MiB");
    // The limit holds here too, should the file grow after its size was looked at. A failed read
    // gives no bytes, which are refused as not being a WAVE file.
    return DecodeWaveSound(file.read(LargestWaveFile));
}
