#include "shared/wire/ZLibEx.h"

#include <algorithm>
#include <climits>

namespace {

std::string ResultText(int result)
{
    // zError indexes a fixed table, so only the codes it knows may reach it.
    if (result >= Z_VERSION_ERROR && result <= Z_NEED_DICT)
        return zError(result);
    return "zlib error " + std::to_string(result);
}

// zlib counts input in 32-bit units, so a larger piece goes in by slices.
constexpr std::size_t MaxInputSlice = std::size_t{1} << 30;

// Raises Error for a step's failure. A step that runs only because the previous one filled its
// output may find that there was nothing left to produce; zlib says so with Z_BUF_ERROR. A
// stream that asks for a preset dictionary can never be read here, and inflate would refuse
// every later byte without consuming it.
template <typename Error> void CheckStep(int result, bool inputRemained)
{
    const bool nothingLeft = result == Z_BUF_ERROR && !inputRemained;
    if ((result < 0 && !nothingLeft) || result == Z_NEED_DICT)
        throw Error(ResultText(result));
}

// Drives deflate or inflate over all of data, one output pass of PassSize bytes at a time, and
// hands every pass's output to sink. Returns true when the stream's end was reached.
template <typename Error, typename Sink>
bool RunPasses(z_stream &stream, int (*step)(z_streamp, int), int flush, std::string_view data,
               Sink &&sink)
{
    unsigned char buffer[TZLibDecompressor::PassSize];
    bool filled = false;
    for (;;) {
        if (stream.avail_in == 0 && !data.empty()) {
            const std::size_t slice = std::min(data.size(), MaxInputSlice);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
            stream.avail_in = static_cast<uInt>(slice);
            data.remove_prefix(slice);
        }
        const bool inputRemains = stream.avail_in > 0;
        if (!inputRemains && !filled)
            return false;
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int result = step(&stream, flush);
        const std::size_t produced = sizeof buffer - stream.avail_out;
        // Handed on before any error is raised: what decoded cleanly before a corrupt byte is
        // good data and must not be lost with the pass it shares.
        if (produced > 0)
            sink(std::string_view(reinterpret_cast<const char *>(buffer), produced));
        CheckStep<Error>(result, inputRemains);
        if (result == Z_STREAM_END)
            return true;
        filled = stream.avail_out == 0;
    }
}

int DeflateLevel(TCompressionLevel level)
{
    switch (level) {
    case TCompressionLevel::Store:
        return 0;
    case TCompressionLevel::Fastest:
        return 1;
    case TCompressionLevel::Default:
        return Z_DEFAULT_COMPRESSION;
    case TCompressionLevel::Best:
        return 9;
    }
    PRAVEL_ASSERT(false);
    return Z_DEFAULT_COMPRESSION;
}

} // namespace

TZLibCompressor::TZLibCompressor(TCompressionLevel level)
{
    const int result =
        deflateInit2(&Stream, DeflateLevel(level), Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (result < 0)
        throw EZCompressionError(ResultText(result));
}

TZLibCompressor::~TZLibCompressor()
{
    deflateEnd(&Stream);
}

void TZLibCompressor::Write(std::string_view data)
{
    if (data.empty() || m_failed)
        return;
    if (!HeldInput.empty())
        Compress(HeldInput, false);
    HeldInput.assign(data);
}

void TZLibCompressor::Flush()
{
    if (HeldInput.empty() || m_failed)
        return;
    Compress(HeldInput, true);
    HeldInput.clear();
}

void TZLibCompressor::Compress(std::string_view data, bool sync)
{
    try {
        RunPasses<EZCompressionError>(Stream, deflate, sync ? Z_SYNC_FLUSH : Z_NO_FLUSH, data,
                                      [this](std::string_view piece) { Output.append(piece); });
    } catch (...) {
        m_failed = true;
        throw;
    }
}

TZLibDecompressor::TZLibDecompressor()
{
    const int result = inflateInit(&Stream);
    // The same class as the compressor's: a stream that cannot even start is a set-up failure.
    if (result < 0)
        throw EZCompressionError(ResultText(result));
}

TZLibDecompressor::~TZLibDecompressor()
{
    inflateEnd(&Stream);
}

void TZLibDecompressor::Write(std::string_view data)
{
    Write(data, [this](std::string_view piece) { Output.append(piece); });
}

void TZLibDecompressor::Write(std::string_view data, const TZLibSink &sink)
{
    if (m_failed || m_finished)
        return;
    try {
        m_finished = RunPasses<EZDecompressionError>(Stream, inflate, Z_SYNC_FLUSH, data, sink);
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void TZLibDecompressor::WriteSome(std::string_view &input, std::string &output,
                                  std::size_t maxOutput)
{
    if (m_failed || m_finished) {
        input = {};
        m_outputPending = false;
        return;
    }
    const std::size_t used = output.size();
    output.resize(used + maxOutput);
    const std::size_t offered = std::min(input.size(), MaxInputSlice);
    Stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    Stream.avail_in = static_cast<uInt>(offered);
    Stream.next_out = reinterpret_cast<Bytef *>(output.data() + used);
    Stream.avail_out = static_cast<uInt>(maxOutput);
    const int result = inflate(&Stream, Z_SYNC_FLUSH);
    input.remove_prefix(offered - Stream.avail_in);
    // Kept before any error is raised, as the sink form hands it on.
    output.resize(output.size() - Stream.avail_out);
    m_outputPending = Stream.avail_out == 0;
    try {
        CheckStep<EZDecompressionError>(result, offered > 0);
    } catch (...) {
        m_failed = true;
        m_outputPending = false;
        throw;
    }
    m_finished = result == Z_STREAM_END;
}
