#pragma once

#include "shared/Exception.h"

#include <zlib.h>

#include <functional>
#include <string>
#include <string_view>

// One long-lived zlib stream per direction of a server connection. Neither class ever finishes
// its stream, and after a call that raised an exception the object does nothing any more: a
// stream that failed half-way can never be decoded again, so it stays silent rather than
// producing garbage.

PRAVEL_EXCEPTION_CLASS(EZLibError, Exception);
PRAVEL_EXCEPTION_CLASS(EZCompressionError, EZLibError);
PRAVEL_EXCEPTION_CLASS(EZDecompressionError, EZLibError);

// Maps to the zlib levels 0, 1, Z_DEFAULT_COMPRESSION and 9.
enum class TCompressionLevel
{
    Store = 0,
    Fastest = 1,
    Default = 2,
    Best = 3
};

// Receives decompressed bytes a piece at a time; the view is valid only during the call.
using TZLibSink = std::function<void(std::string_view piece)>;

class TZLibCompressor
{
public:
    explicit TZLibCompressor(TCompressionLevel level = TCompressionLevel::Default);
    ~TZLibCompressor();
    TZLibCompressor(const TZLibCompressor &) = delete;
    TZLibCompressor &operator=(const TZLibCompressor &) = delete;

    // The last piece written is held back, so that the sync flush of Flush rides on the same
    // deflate call that compresses it instead of adding an empty block of its own.
    void Write(std::string_view data);
    // Makes everything written so far decodable from Output. With nothing held, adds nothing.
    void Flush();

    // Compressed bytes not yet taken; the owner reads and empties it.
    std::string Output;

private:
    void Compress(std::string_view data, bool sync);

    z_stream Stream{};
    std::string HeldInput;
    bool m_failed = false;
};

class TZLibDecompressor
{
public:
    TZLibDecompressor();
    ~TZLibDecompressor();
    TZLibDecompressor(const TZLibDecompressor &) = delete;
    TZLibDecompressor &operator=(const TZLibDecompressor &) = delete;

    // Decompresses all of data and appends the result to Output. Output grows without limit, so
    // a reader of untrusted data should prefer the sink form.
    void Write(std::string_view data);
    // Decompresses all of data and hands the result to sink in pieces of at most PassSize
    // bytes, leaving Output alone. The object itself holds no more than one pass, so memory
    // stays bounded by what the sink keeps. An exception out of sink propagates and, since the
    // rest of data was then never read, leaves the stream dead.
    void Write(std::string_view data, const TZLibSink &sink);

    // Decompresses from the front of input, removing what it consumed, and appends at most
    // maxOutput bytes to output: for a reader that bounds each step by what comes out rather than
    // by what goes in, so that a stream that inflates a thousandfold costs no more per step than
    // any other. What decoded before a corrupt byte is appended before the exception is raised.
    // After a call that filled all of maxOutput, OutputPending tells that more may come even
    // from no further input.
    void WriteSome(std::string_view &input, std::string &output, std::size_t maxOutput);
    bool OutputPending() const { return m_outputPending; }

    // True once the stream's end arrived; input after it is ignored.
    bool Finished() const { return m_finished; }

    // Decompressed bytes not yet consumed; the owner removes what it consumed from the front.
    std::string Output;

    static constexpr std::size_t PassSize = 4096;

private:
    z_stream Stream{};
    bool m_failed = false;
    bool m_finished = false;
    bool m_outputPending = false;
};
