#pragma once

// The downward stream decoded the simplest way, as the reference that fuzz targets compare the
// real reader against: the whole input decompressed at once, then frames cut one after another.
#include "shared/wire/ResponseFrameCutter.h"
#include "shared/wire/ZLibEx.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TReferenceFrames = std::vector<std::pair<std::int32_t, std::string>>;

inline std::int32_t ReferenceInt32(const std::string &bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return static_cast<std::int32_t>(value);
}

// Every complete frame before the stream fails; true when it fails, through undecodable bytes or
// a length that no server may send.
inline bool ReferenceFrames(std::string_view stream, TReferenceFrames &frames)
{
    TZLibDecompressor decompressor;
    bool failed = false;
    try {
        decompressor.Write(stream);
    } catch (const EZDecompressionError &) {
        failed = true;
    }
    const std::string &bytes = decompressor.Output;
    std::size_t at = 0;
    while (bytes.size() - at >= TResponseFrameCutter::HeaderSize) {
        const std::int32_t length = ReferenceInt32(bytes, at + 4);
        if (length < 0 || length > TResponseFrameCutter::MaxBodyLength)
            return true;
        if (bytes.size() - at - TResponseFrameCutter::HeaderSize < std::size_t(length))
            break;
        frames.emplace_back(
            ReferenceInt32(bytes, at),
            bytes.substr(at + TResponseFrameCutter::HeaderSize, std::size_t(length)));
        at += TResponseFrameCutter::HeaderSize + std::size_t(length);
    }
    return failed;
}

// True when the stream reaches its end, which a server never sends: a conversation takes it for
// bad data.
inline bool ReferenceStreamEnds(std::string_view stream)
{
    TZLibDecompressor decompressor;
    try {
        decompressor.Write(stream, [](std::string_view) {});
    } catch (const EZDecompressionError &) {
        return false;
    }
    return decompressor.Finished();
}
