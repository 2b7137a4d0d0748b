#pragma once

#include "shared/LifeGuard.h"
#include "shared/WakeMeSoon.h"
#include "shared/transport/GenericServerConnection.h"
#include "shared/wire/MessageToServer.h"
#include "shared/wire/ResponseFrameCutter.h"
#include "shared/wire/ZLibEx.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Called with success true and the body of every response frame under the request's id, and
// once with success false and an empty response when the request failed or its conversation
// ended; request is the request as it was sent.
using TResponseCallback =
    std::function<void(bool success, const std::string &response, const TMessageToServer &request)>;

// The only means to cancel a waiting callback. A request without a slot has MessageId 0.
struct TRequestHandle
{
    std::int32_t MessageId = 0;
    std::uint64_t Cookie = 0;

    bool operator==(const TRequestHandle &) const = default;
};

// One conversation with the alert server over one transport. The owner sets the settings and
// hooks, calls Connect once, sends requests, and throws the conversation away once it is Closed:
// a conversation is never reconnected.
//
// Everything written during one turn of the event loop leaves in one sync flush and one Send;
// before the transport connects it all waits, behind the preamble, for a single Send.
//
// Downward, memory stays bounded whatever the server sends: the received bytes are decompressed
// at most OutputSlice at a time into one buffer, and only when the frame at its front is still
// incomplete, so the buffer holds one slice of frames waiting for delivery and at most one
// incomplete frame (no body above the cutter's MaxBodyLength is ever buffered). Frames are
// delivered from that buffer without a copy of their own. Undecodable bytes or an invalid frame
// end the conversation after the frames decoded before them were delivered.
//
// Downward work is also bounded in time, so that a stream which inflates a thousandfold cannot
// freeze the event loop: decoding and delivering stop once a turn has worked for TurnBudget and
// go on at the next turn, in the same order. The budget is time rather than bytes because a
// frame's delivery costs what its listeners make of it. Bytes that arrive meanwhile are left with
// the transport until the input before them is used up (the socket reads only so far ahead, so a
// server that sends faster than the client reads is held back), and a closure by the server
// takes effect once everything before it was delivered.
class TTalkWithServer
{
public:
    enum class TState
    {
        Initial,
        Connected,
        Closed
    };

    // Decompressed bytes made in one go, whatever the input they take: large enough that the
    // steps cost little each, small enough that one takes a small part of a turn.
    static constexpr std::size_t OutputSlice = 64 * 1024;
    // Checked after every slice and, since reading the clock costs as much as delivering a small
    // frame, after as many frames as the pace so far fits into half the time left (at least
    // one, at most FramesBetweenLooks). So one turn lasts this plus one slice's decompression or
    // a few frames' delivery, unless the frames suddenly cost far more than those before them.
    static constexpr std::chrono::milliseconds TurnBudget{4};
    static constexpr std::int64_t FramesBetweenLooks = 16;

    TTalkWithServer();
    virtual ~TTalkWithServer();
    TTalkWithServer(const TTalkWithServer &) = delete;
    TTalkWithServer &operator=(const TTalkWithServer &) = delete;

    // Read by Connect. The server's host and port come from ServerAddress.
    TConnectionSettings Settings;
    // The socket transport's server, by the rule of SplitServerAddress.
    std::string ServerAddress;

    // Called after the held-back bytes were handed to the connected transport.
    std::function<void()> OnConnected;
    // Called by every shutdown, before the waiting callbacks are failed.
    std::function<void()> OnClosed;
    // Sees each response just before its request's own callback, and the failures of requests
    // not kept after responses.
    TResponseCallback OnResponse;
    // The transport's diagnostic texts.
    std::function<void(const std::string &text)> OnDebug;

    // Starts the transport. Allowed once, in state Initial.
    void Connect();

    // Queues one request. With a callback it takes a slot and a message id; keepAfterResponse
    // keeps the slot for every later frame under that id (a subscription). A request to a closed
    // conversation, or one with no pair that reaches the wire, fails through its callback before
    // this returns, and gets the handle {0, 0}.
    TRequestHandle SendRequest(TMessageToServer message, bool keepAfterResponse,
                               TResponseCallback callback = {});

    // The request of handle will not call its callback any more. A handle whose slot has since
    // been freed and reused, also in another conversation, changes nothing.
    void CancelCallback(const TRequestHandle &handle);

    TState State() const { return m_state; }
    // Why the conversation ended, or would end if it failed now.
    const std::string &ErrorMessage() const { return m_errorMessage; }
    // The kind of that end, for a program to act on; ErrorMessage is its detail.
    TConnectionFailure Failure() const { return m_failure; }

    std::size_t RequestTableSize() const { return m_requests.size(); }
    // The most downward bytes held at once: the compressed bytes not yet decompressed, the frames
    // of one slice waiting for delivery and an incomplete frame.
    std::size_t DownwardBytesPeak() const { return m_downwardBytesPeak; }

protected:
    // The transport for Connect: an HTTP tunnel when Settings.UseHttpTunnel is set, otherwise a
    // socket to ServerAddress. A setting it cannot use raises EInvalidConnectionSetting.
    virtual std::unique_ptr<TGenericServerConnection> CreateServerConnection();

private:
    struct TRequestSlot
    {
        // Shared with a delivery in progress, so that a callback may cancel its own request or
        // grow the table while it runs. No message: the slot is free.
        std::shared_ptr<const TMessageToServer> Message;
        std::uint64_t Cookie = 0;
        std::shared_ptr<const TResponseCallback> Callback;
        bool KeepAfterResponse = false;
    };

    std::size_t TakeSlot();
    void SendRaw(std::string bytes);
    void WriteCompressed(std::string_view bytes);
    void FlushOutput();
    void DecodeDownward();
    void DecodeDownwardTurn(const TLifeGuard::TToken &alive);
    void Decompress();
    void ReceiveInput(TGenericServerConnection &sender);
    void DropInput();
    bool FrameWaiting() const;
    bool DownwardBacklog() const;
    void EndOnBadInput();
    void SendGoodResponse(std::int32_t messageId, const std::string &body,
                          const TLifeGuard::TToken &alive);
    void SendErrorResponse(const TMessageToServer &message, bool keepAfterResponse,
                           const TResponseCallback &callback);
    void Shutdown();

    void ServerConnectionSessionClosed(TGenericServerConnection *sender);
    void ServerConnectionSessionConnected();
    void ServerConnectionDataAvailable(TGenericServerConnection *sender);
    void ServerConnectionDebugMessage(const std::string &text);

    std::unique_ptr<TGenericServerConnection> m_serverConnection;
    TWakeMeSoon m_wakeUp;
    std::string m_pendingOutput;
    TZLibCompressor m_compressor{TCompressionLevel::Default};
    TZLibDecompressor m_decompressor;
    std::size_t m_downwardBytesPeak = 0;
    // Compressed bytes taken from the transport; those before m_inputAt were decompressed. The
    // buffers keep their capacity, so that a steady stream allocates nothing per receive.
    std::string m_input;
    std::size_t m_inputAt = 0;
    // The transport reported bytes while m_input still had bytes to decompress. They stay with
    // it until m_input is used up (or the transport closes), so that a backlog is taken over
    // once rather than queued behind the rest.
    bool m_transportHolds = false;
    // Decompressed bytes; the frames before m_frameAt were delivered.
    std::string m_frames;
    std::size_t m_frameAt = 0;
    // Why the downward stream can no longer be read, once the frames before it are delivered.
    std::exception_ptr m_inputFailure;
    bool m_inputFailed = false;
    bool m_decoding = false;
    bool m_closedWithBacklog = false;
    TWakeMeSoon m_decodeMore;
    TState m_state = TState::Initial;
    std::string m_errorMessage;
    // Other until a transport is started; from then on what it or the stream reported.
    TConnectionFailure m_failure = TConnectionFailure::Other;
    std::vector<TRequestSlot> m_requests;
    // Expires with the object: a callback may destroy the conversation it is called from.
    TLifeGuard m_lifeGuard;
};
