// The downward path as the conversation drives it: compressed reads of any size go through the
// decompressor's sink into the frame cutter. The first input byte chooses how the rest is cut
// into reads. Every run is checked against a reference that decompresses the whole input at
// once and cuts frames the simplest way: both must deliver the same frames and agree on
// whether the stream failed.
#include "ReferenceFrames.h"
#include "shared/wire/ResponseFrameCutter.h"
#include "shared/wire/ZLibEx.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Frames = TReferenceFrames;

bool UnderTest(std::string_view stream, unsigned char cut, Frames &frames)
{
    static constexpr std::size_t Largest[] = {1, 7, 100, 1460, 5000, 70000};
    const std::size_t largest = Largest[cut % std::size(Largest)];
    std::uint32_t random = cut;

    TZLibDecompressor decompressor;
    TResponseFrameCutter cutter;
    cutter.OnFrame = [&](std::int32_t id, std::string_view body) {
        frames.emplace_back(id, std::string(body));
    };
    const TZLibSink sink = [&](std::string_view piece) {
        if (piece.size() > TZLibDecompressor::PassSize)
            std::abort();
        cutter.Write(piece);
    };
    try {
        while (!stream.empty()) {
            random = random * 1103515245u + 12345u;
            const std::size_t size = std::min(stream.size(), 1 + (random >> 8) % largest);
            decompressor.Write(stream.substr(0, size), sink);
            stream.remove_prefix(size);
        }
    } catch (const EZDecompressionError &) {
        return true;
    }
    if (cutter.Buffered() > TResponseFrameCutter::HeaderSize + TResponseFrameCutter::MaxBodyLength)
        std::abort();
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);
    Frames expected, delivered;
    const bool expectedFailure = ReferenceFrames(stream, expected);
    const bool failed = UnderTest(stream, data[0], delivered);
    if (failed != expectedFailure || delivered != expected)
        std::abort();
    return 0;
}
