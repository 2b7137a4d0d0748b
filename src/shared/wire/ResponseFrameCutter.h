#pragma once

#include "shared/wire/ZLibEx.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// A length field that no correct server sends. It belongs to the decompression family because
// for the reader both mean the same: the downward stream can no longer be understood.
PRAVEL_EXCEPTION_CLASS(EInvalidResponseFrame, EZDecompressionError);

// Cuts the decompressed downward stream into response frames: message id (int32 LE), body
// length (int32 LE), body. Bytes arrive in pieces of any size; frames come out strictly in
// order, each as soon as its last byte is there.
class TResponseFrameCutter
{
public:
    // Larger bodies are refused, so that a wrong or hostile length can never make the reader
    // hold more than this for one frame.
    static constexpr std::int32_t MaxBodyLength = 16 * 1024 * 1024;
    static constexpr std::size_t HeaderSize = 8;

    // Called for every complete frame; the body view is valid only during the call.
    std::function<void(std::int32_t messageId, std::string_view body)> OnFrame;

    // Delivers every frame that data completes, then keeps the incomplete rest. A header with a
    // negative length or one above MaxBodyLength raises EInvalidResponseFrame as soon as its
    // eight bytes are there, after the frames before it were delivered. Any exception, that one
    // or one out of OnFrame, leaves the cutter dead: later writes are ignored, since the frame
    // boundaries can no longer be trusted.
    void Write(std::string_view data);

    // Bytes of an incomplete frame held for the next write.
    std::size_t Buffered() const { return m_partial.size(); }

    // The same cut for a reader that keeps the stream in a buffer of its own: the size, header
    // included, of the frame at the front of data once its header is there, and 0 before.
    // Raises EInvalidResponseFrame for a header that Write refuses.
    static std::size_t FrontFrameSize(std::string_view data);
    // The id and the body of a frame whose FrontFrameSize data holds.
    static std::int32_t FrameMessageId(std::string_view frame);
    static std::string_view FrameBody(std::string_view frame) { return frame.substr(HeaderSize); }

private:
    void Cut(std::string_view data);
    void Deliver(std::string_view frame);

    // Holds only the one frame that a piece left incomplete; whole frames inside a piece are
    // delivered straight from it.
    std::string m_partial;
    std::int32_t m_partialLength = -1;
    bool m_failed = false;
};
