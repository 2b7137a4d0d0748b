// The baseline the downward benchmarks compare against: plain zlib inflating every read into one
// buffer, which is cut into response frames in place. Nothing is bounded and nothing is copied
// out, so it is about the least work that can turn the compressed stream into frames.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace InflateBaseline {

inline std::int32_t ReadInt32(const char *bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return std::int32_t(value);
}

// The stream as the network might hand it over, in reads of at most readSize bytes.
inline std::vector<std::string> SplitIntoReads(std::string_view compressed, std::size_t readSize)
{
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < compressed.size(); at += readSize)
        reads.emplace_back(compressed.substr(at, readSize));
    return reads;
}

// Calls onFrame(messageId, body) for every complete frame, in order.
template <typename OnFrame>
void InflateAndCut(const std::vector<std::string> &reads, OnFrame &&onFrame)
{
    z_stream stream{};
    inflateInit(&stream);
    std::string pending;
    for (const std::string &read : reads) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(read.data()));
        stream.avail_in = uInt(read.size());
        do {
            const std::size_t used = pending.size();
            pending.resize(used + 65536);
            stream.next_out = reinterpret_cast<Bytef *>(pending.data() + used);
            stream.avail_out = 65536;
            inflate(&stream, Z_SYNC_FLUSH);
            pending.resize(pending.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        std::size_t at = 0;
        while (pending.size() - at >= 8) {
            const std::int32_t length = ReadInt32(pending.data() + at + 4);
            if (pending.size() - at - 8 < std::size_t(length))
                break;
            onFrame(ReadInt32(pending.data() + at),
                    std::string_view(pending.data() + at + 8, std::size_t(length)));
            at += 8 + std::size_t(length);
        }
        pending.erase(0, at);
    }
    inflateEnd(&stream);
}

} // namespace InflateBaseline
