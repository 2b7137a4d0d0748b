// Downward throughput: the codec's decompressor feeding the frame cutter through its bounded
// sink, and the conversation's own way (output-bounded steps into one buffer cut in place),
// against plain zlib inflating into one buffer that is cut in place. Both read the same
// realistic stream (alert frames of about 130 bytes, sync-flushed in server-sized batches) in
// network-sized reads. The ratio is baseline time over our time: 1.0 means as fast.
#include "InflateBaseline.h"
#include "shared/wire/ResponseFrameCutter.h"
#include "shared/wire/TalkWithServer.h"
#include "shared/wire/ZLibEx.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr int FrameCount = 200000;
constexpr std::size_t ReadSize = 1460;
constexpr int Rounds = 7;

// Writes the value as four bytes, lowest first: 300 (0x12C) becomes 2C 01 00 00. The cast to
// unsigned keeps the shift well defined for negative values too.
void AppendInt32(std::string &out, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char(std::uint32_t(value) >> (8 * i) & 0xff);
}

// Each body ends in CR LF, so it is never empty, which Tally::Add relies on when it reads the last
// byte. The order in which the arguments are drawn is up to the compiler, so the text repeats from
// run to run of one build but may differ between builds.
std::string AlertBody(std::mt19937 &random)
{
    static const char *const symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "TSLA",
                                          "META", "GOOG", "NFLX", "AMD",  "INTC"};
    const auto draw = [&random](unsigned range) { return unsigned(random() % range); };
    char text[256];
    // snprintf returns the full length even when it cuts the text short, so a longer format must
    // still fit the buffer, or the string below would read past it.
    const int length =
        std::snprintf(text, sizeof text,
                      "PRAVEL-main\r\nw_id=%u&symbol=%s&price=%u.%02u&change=%%2B%u.%02u&volume=%u"
                      "&divergence=0.%02u&time=10%%3A%02u%%3A%02u\r\n",
                      1 + draw(8), symbols[draw(10)], 10 + draw(900), draw(100), draw(20),
                      draw(100), draw(5000000), draw(100), draw(60), draw(60));
    return std::string(text, std::size_t(length));
}

// The server flushes after every batch of one to twenty frames.
std::vector<std::string> MakeReads(std::size_t &decompressedSize)
{
    // A fixed seed gives each run the same stream, so figures from two runs can be compared.
    std::mt19937 random(2024);
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    // Far larger than a batch of at most twenty short frames, so a single deflate call per batch
    // can empty all its output here.
    std::string compressed, batch, out(1 << 20, '\0');
    decompressedSize = 0;
    for (int written = 0; written < FrameCount;) {
        batch.clear();
        // The second condition cuts the last batch short, so that exactly FrameCount frames are
        // written.
        for (int n = 1 + int(random() % 20); n > 0 && written < FrameCount; --n, ++written) {
            const std::string body = AlertBody(random);
            // A frame is eight bytes of header, the message id and then the body's length,
            // followed by the body.
            AppendInt32(batch, 2);
            AppendInt32(batch, std::int32_t(body.size()));
            batch += body;
        }
        decompressedSize += batch.size();
        stream.next_in = reinterpret_cast<Bytef *>(batch.data());
        stream.avail_in = uInt(batch.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        // A sync flush brings out everything given so far, ending on a byte boundary, but keeps
        // the window, so later batches still compress against earlier ones. The stream is never
        // finished, so a reader cannot wait for its end to deliver frames.
        deflate(&stream, Z_SYNC_FLUSH);
        compressed.append(out.data(), out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    // The batches are one string by now, so a read may end in the middle of a frame or of its
    // header.
    return InflateBaseline::SplitIntoReads(compressed, ReadSize);
}

// What a reader delivered, in a form cheap enough not to blur the timing. An id of 2 with a
// 100-byte body ending in LF (10) adds 112 to the sum. The order of the frames does not show in
// it.
struct Tally
{
    std::uint64_t frames = 0, sum = 0;
    void Add(std::int32_t id, std::string_view body)
    {
        ++frames;
        sum += std::uint64_t(id) + body.size() + static_cast<unsigned char>(body.back());
    }
};

Tally Baseline(const std::vector<std::string> &reads)
{
    Tally tally;
    InflateBaseline::InflateAndCut(
        reads, [&tally](std::int32_t id, std::string_view body) { tally.Add(id, body); });
    return tally;
}

Tally Ours(const std::vector<std::string> &reads)
{
    Tally tally;
    TZLibDecompressor decompressor;
    TResponseFrameCutter cutter;
    cutter.OnFrame = [&tally](std::int32_t id, std::string_view body) { tally.Add(id, body); };
    const TZLibSink sink = [&cutter](std::string_view piece) { cutter.Write(piece); };
    for (const std::string &read : reads)
        decompressor.Write(read, sink);
    return tally;
}

// As the conversation reads: decompressed in output-bounded steps into one buffer, cut in place,
// each body copied into the one string that goes to the listeners.
Tally InPlace(const std::vector<std::string> &reads)
{
    Tally tally;
    TZLibDecompressor decompressor;
    std::string frames, body;
    // Offset in frames of the first byte not yet cut; what lies before it has been delivered.
    std::size_t at = 0;
    for (const std::string &read : reads) {
        std::string_view input = read;
        for (;;) {
            for (;;) {
                const std::string_view rest = std::string_view(frames).substr(at);
                const std::size_t size = TResponseFrameCutter::FrontFrameSize(rest);
                // The front frame is not complete yet: leave its bytes in place and decompress
                // more.
                if (size == 0 || rest.size() < size)
                    break;
                body.assign(TResponseFrameCutter::FrameBody(rest.substr(0, size)));
                tally.Add(TResponseFrameCutter::FrameMessageId(rest), body);
                at += size;
            }
            // Tested after the cutting, so that the frames of the last step are delivered too.
            // Empty input alone is not enough, as a bounded step can take all the input and still
            // hold output back.
            if (input.empty() && !decompressor.OutputPending())
                break;
            // Drops the delivered frames once per step rather than once per frame, which would
            // move the rest of the buffer each time. With 350 bytes held and at 300, the 50 bytes
            // of an unfinished frame move to the front and at returns to 0.
            frames.erase(0, std::exchange(at, 0));
            decompressor.WriteSome(input, frames, TTalkWithServer::OutputSlice);
        }
    }
    return tally;
}

// Timed around the whole run, so setting up and tearing down the reader's own objects counts as
// well.
template <typename Run> double Seconds(Run run, const std::vector<std::string> &reads, Tally &tally)
{
    const auto start = std::chrono::steady_clock::now();
    tally = run(reads);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    std::size_t decompressedSize = 0;
    const std::vector<std::string> reads = MakeReads(decompressedSize);
    double baseline = 1e30, ours = 1e30, inPlace = 1e30;
    Tally baselineTally, ourTally, inPlaceTally;
    // Interleaved rounds, best of each: the machine is shared, and the minimum is the figure
    // least disturbed by neighbours.
    for (int round = 0; round < Rounds; ++round) {
        baseline = std::min(baseline, Seconds(Baseline, reads, baselineTally));
        ours = std::min(ours, Seconds(Ours, reads, ourTally));
        inPlace = std::min(inPlace, Seconds(InPlace, reads, inPlaceTally));
    }
    // The count is also held against FrameCount, since readers that all lose the same frames would
    // still agree with each other. The tallies are those of the last round.
    if (ourTally.frames != FrameCount || ourTally.frames != baselineTally.frames ||
        ourTally.sum != baselineTally.sum || inPlaceTally.frames != baselineTally.frames ||
        inPlaceTally.sum != baselineTally.sum) {
        std::printf("downward_error: the two readers disagree\n");
        return 1;
    }
    std::size_t compressedSize = 0;
    for (const std::string &read : reads)
        compressedSize += read.size();
    // Rates count decompressed bytes, so they do not depend on how well the stream compresses.
    const double mib = double(decompressedSize) / (1024 * 1024);
    std::printf("downward_frames: %d\n", FrameCount);
    std::printf("downward_decompressed_mib: %.1f\n", mib);
    std::printf("downward_compression_ratio: %.2f\n", double(decompressedSize) / compressedSize);
    std::printf("downward_baseline_mib_per_s: %.1f\n", mib / baseline);
    std::printf("downward_codec_and_cutter_mib_per_s: %.1f\n", mib / ours);
    // The size cancels out, leaving time over time: 0.40 s for the baseline and 0.50 s for ours
    // give 0.800.
    std::printf("downward_throughput_ratio: %.3f\n", baseline / ours);
    std::printf("downward_throughput_ratio_goal: 0.8\n");
    std::printf("downward_in_place_mib_per_s: %.1f\n", mib / inPlace);
    std::printf("downward_in_place_throughput_ratio: %.3f\n", baseline / inPlace);
    return 0;
}
