/*
 * Cuts a byte stream that arrives in arbitrary pieces into frames of an 8-byte header and a body.
 * Write passes each piece to Cut, which first completes the frame held in m_partial, then delivers
 * whole frames straight from the piece and stores the rest. The static functions parse a caller's
 * own buffer without touching that state.
 */
#include "shared/wire/ResponseFrameCutter.h"

#include <algorithm>

namespace {

std::int32_t ReadInt32(const char *bytes)
{
    const auto byte = [bytes](int i) {
        // Without the unsigned step a byte such as 0xFF would be sign-extended and overwrite the
        // higher bytes.
        return std::uint32_t(static_cast<unsigned char>(bytes[i]));
    };
    return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

std::int32_t CheckedBodyLength(const char *header)
{
    const std::int32_t length = ReadInt32(header + 4);
    if (length < 0)
        throw EInvalidResponseFrame("negative response length " + std::to_string(length));
    if (length > TResponseFrameCutter::MaxBodyLength)
        throw EInvalidResponseFrame("response length " + std::to_string(length) +
                                    " exceeds the limit of " +
                                    std::to_string(TResponseFrameCutter::MaxBodyLength) + " bytes");
    return length;
}

} // namespace

std::size_t TResponseFrameCutter::FrontFrameSize(std::string_view data)
{
    // Zero is unambiguous, because even a frame with an empty body measures 8.
    if (data.size() < HeaderSize)
        return 0;
    return HeaderSize + std::size_t(CheckedBodyLength(data.data()));
}

std::int32_t TResponseFrameCutter::FrameMessageId(std::string_view frame)
{
    return ReadInt32(frame.data());
}

void TResponseFrameCutter::Write(std::string_view data)
{
    if (m_failed)
        return;
    try {
        Cut(data);
    } catch (...) {
        m_failed = true;
        m_partial = std::string();
        throw;
    }
}

void TResponseFrameCutter::Cut(std::string_view data)
{
    const auto take = [&data, this](std::size_t wanted) {
        const std::size_t n = std::min(wanted, data.size());
        m_partial.append(data.substr(0, n));
        data.remove_prefix(n);
        return n == wanted;
    };

    if (!m_partial.empty()) {
        // With 3 bytes held, 5 more complete the header; if it announces 10 body bytes, the next
        // take asks for 10.
        if (m_partial.size() < HeaderSize) {
            if (!take(HeaderSize - m_partial.size()))
                return;
            m_partialLength = CheckedBodyLength(m_partial.data());
        }
        if (!take(HeaderSize + std::size_t(m_partialLength) - m_partial.size()))
            return;
        Deliver(m_partial);
        m_partial.clear();
    }

    while (const std::size_t size = FrontFrameSize(data)) {
        if (data.size() < size) {
            // The header was checked just now, so the next write can rely on this length without
            // parsing it again.
            m_partialLength = std::int32_t(size - HeaderSize);
            break;
        }
        Deliver(data.substr(0, size));
        data.remove_prefix(size);
    }
    m_partial.assign(data);
}

void TResponseFrameCutter::Deliver(std::string_view frame)
{
    if (OnFrame)
        OnFrame(FrameMessageId(frame), FrameBody(frame));
}
