#include "shared/wire/TalkWithServer.h"

#include "shared/ErrorReports.h"
#include "shared/transport/HttpTunnel.h"
#include "shared/transport/ServerAddress.h"
#include "shared/transport/SocketServerConnection.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// One counter for the whole process, so that a handle can never match a slot of a later
// conversation, nor a later occupant of its own slot.
std::uint64_t NextCookie = 0;

const std::size_t MinimumTableSize = 8;

} // namespace

TTalkWithServer::TTalkWithServer() : m_errorMessage("Unable to connect to server.")
{
    m_wakeUp.OnWakeUp = [this] { FlushOutput(); };
    m_decodeMore.OnWakeUp = [this] { DecodeDownward(); };
    SendRaw(std::string(ServerPreamble));
}

TTalkWithServer::~TTalkWithServer()
{
    if (m_state != TState::Closed)
        Shutdown();
    // First, because the transport's destructor may still report the closure, which shuts down
    // a second time: nothing is left to fail then, but OnClosed hears of it again.
    m_serverConnection.reset();
}

std::unique_ptr<TGenericServerConnection> TTalkWithServer::CreateServerConnection()
{
    if (Settings.UseHttpTunnel)
        return std::make_unique<THttpTunnel>(Settings);
    TConnectionSettings settings = Settings;
    // An address it cannot use still goes on; the port check or the transport says why it fails.
    const TServerAddress address = SplitServerAddress(ServerAddress);
    settings.ServerHost = address.Host;
    settings.ServerPort = ParsePort(address.Port, "Server port");
    return std::make_unique<TSocketServerConnection>(std::move(settings));
}

void TTalkWithServer::Connect()
{
    PRAVEL_ASSERT(m_state == TState::Initial && !m_serverConnection);
    try {
        m_serverConnection = CreateServerConnection();
    } catch (const EInvalidConnectionSetting &e) {
        m_errorMessage =
            "TTalkWithServer.Connect, " + std::string(e.ClassName()) + ", " + e.Message();
        m_failure = TConnectionFailure::InvalidSetting;
        Shutdown();
        return;
    }
    TGenericServerConnection &connection = *m_serverConnection;
    connection.OnSessionClosed = [this](TGenericServerConnection *sender) {
        ServerConnectionSessionClosed(sender);
    };
    connection.OnSessionConnected = [this](TGenericServerConnection *) {
        ServerConnectionSessionConnected();
    };
    connection.OnDataAvailable = [this](TGenericServerConnection *sender) {
        ServerConnectionDataAvailable(sender);
    };
    connection.OnDebugMessage = [this](TGenericServerConnection *, const std::string &text) {
        ServerConnectionDebugMessage(text);
    };

    m_errorMessage.clear();
    if (connection.Connect()) {
        m_errorMessage = "Error in server connection.";
    } else {
        m_errorMessage = connection.ErrorText;
        m_failure = connection.Failure;
    }
}

TRequestHandle TTalkWithServer::SendRequest(TMessageToServer message, bool keepAfterResponse,
                                            TResponseCallback callback)
{
    if (m_state == TState::Closed || MessageIsEmpty(message)) {
        if (callback)
            SendErrorResponse(message, keepAfterResponse, callback);
        return {};
    }
    if (!callback) {
        WriteCompressed(RequestFrame(message));
        return {};
    }
    const std::size_t index = TakeSlot();
    const TRequestHandle handle{static_cast<std::int32_t>(index + 1), NextCookie};
    // Written before the slot is filled: a compression failure then leaves no slot behind.
    WriteCompressed(RequestFrame(message, handle.MessageId));
    ++NextCookie;
    TRequestSlot &slot = m_requests[index];
    slot.Message = std::make_shared<const TMessageToServer>(std::move(message));
    slot.Cookie = handle.Cookie;
    slot.Callback = std::make_shared<const TResponseCallback>(std::move(callback));
    slot.KeepAfterResponse = keepAfterResponse;
    return handle;
}

void TTalkWithServer::CancelCallback(const TRequestHandle &handle)
{
    if (handle.MessageId < 1 || std::size_t(handle.MessageId) > m_requests.size())
        return;
    TRequestSlot &slot = m_requests[std::size_t(handle.MessageId) - 1];
    if (slot.Message && slot.Cookie == handle.Cookie)
        slot.Callback.reset();
}

std::size_t TTalkWithServer::TakeSlot()
{
    for (std::size_t index = m_requests.size(); index-- > 0;)
        if (!m_requests[index].Message)
            return index;
    const std::size_t index = m_requests.size();
    m_requests.resize(std::max(MinimumTableSize, 2 * index));
    return index;
}

void TTalkWithServer::SendRaw(std::string bytes)
{
    if (bytes.empty())
        return;
    switch (m_state) {
    case TState::Initial:
        m_pendingOutput.append(bytes);
        break;
    case TState::Connected:
        m_serverConnection->Send(bytes);
        break;
    case TState::Closed:
        break;
    }
}

void TTalkWithServer::WriteCompressed(std::string_view bytes)
{
    m_compressor.Write(bytes);
    m_wakeUp.RequestWakeUp();
}

void TTalkWithServer::FlushOutput()
{
    m_compressor.Flush();
    SendRaw(std::exchange(m_compressor.Output, {}));
}

void TTalkWithServer::ServerConnectionSessionConnected()
{
    m_errorMessage = "Unexpected disconnect from server.";
    m_failure = TConnectionFailure::ClosedByServer;
    m_state = TState::Connected;
    const std::string pending = std::exchange(m_pendingOutput, {});
    m_serverConnection->Send(pending);
    if (OnConnected)
        OnConnected();
}

void TTalkWithServer::ServerConnectionDataAvailable(TGenericServerConnection *sender)
{
    const bool failed = m_inputFailed || m_inputFailure;
    if (m_inputAt < m_input.size() && !failed) {
        m_transportHolds = true;
    } else {
        ReceiveInput(*sender);
        // After a failure the stream can no longer be understood; what still comes is drained.
        if (failed)
            DropInput();
    }
    // A turn already asked for takes these bytes too.
    if (!m_decodeMore.Pending())
        DecodeDownward();
}

void TTalkWithServer::ReceiveInput(TGenericServerConnection &sender)
{
    m_transportHolds = false;
    // Straight into the input buffer when everything before was decompressed, which is always
    // so but at the closure.
    const bool straightIn = m_inputAt == m_input.size();
    std::string held;
    std::string &received = straightIn ? m_input : held;
    // A transport with nothing to hand over may leave it as it is.
    received.clear();
    try {
        sender.Receive(received);
    } catch (const std::exception &) {
        received.clear();
        if (!m_inputFailure)
            m_inputFailure = std::current_exception();
    }
    if (straightIn) {
        m_inputAt = 0;
    } else {
        m_input.erase(0, std::exchange(m_inputAt, 0));
        m_input += held;
    }
}

bool TTalkWithServer::FrameWaiting() const
{
    const std::string_view frames = std::string_view(m_frames).substr(m_frameAt);
    try {
        const std::size_t size = TResponseFrameCutter::FrontFrameSize(frames);
        return size > 0 && frames.size() >= size;
    } catch (const EInvalidResponseFrame &) {
        return true; // to be reported
    }
}

bool TTalkWithServer::DownwardBacklog() const
{
    return !m_inputFailed && (m_inputAt < m_input.size() || m_transportHolds ||
                              m_decompressor.OutputPending() || FrameWaiting() || m_inputFailure);
}

void TTalkWithServer::DecodeDownward()
{
    // A listener that runs a nested event loop must not have later bytes decoded and delivered
    // before the frames still waiting in the outer call.
    if (m_decoding) {
        m_decodeMore.RequestWakeUp();
        return;
    }
    const TLifeGuard::TToken alive = m_lifeGuard.Token();
    m_decoding = true;
    DecodeDownwardTurn(alive);
    if (!alive.Alive())
        return;
    m_decoding = false;
    if (DownwardBacklog())
        m_decodeMore.RequestWakeUp();
    else if (std::exchange(m_closedWithBacklog, false) && !m_inputFailed)
        Shutdown();
}

void TTalkWithServer::DecodeDownwardTurn(const TLifeGuard::TToken &alive)
{
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    const TClock::time_point deadline = start + TurnBudget;
    std::int64_t delivered = 0;
    std::int64_t nextLook = 1;
    // Every body of the turn goes out in this one string, which outlives a listener that
    // destroys the conversation.
    std::string body;
    for (;;) {
        const std::string_view frames = std::string_view(m_frames).substr(m_frameAt);
        std::size_t size = 0;
        try {
            size = TResponseFrameCutter::FrontFrameSize(frames);
        } catch (const std::exception &) {
            // The frames before it were delivered; after it nothing can be trusted.
            m_inputFailure = std::current_exception();
        }
        if (size > 0 && frames.size() >= size) {
            const std::string_view frame = frames.substr(0, size);
            m_frameAt += size;
            body.assign(TResponseFrameCutter::FrameBody(frame));
            SendGoodResponse(TResponseFrameCutter::FrameMessageId(frame), body, alive);
            if (!alive.Alive())
                return;
            if (++delivered >= nextLook) {
                const TClock::time_point now = TClock::now();
                if (now >= deadline)
                    return;
                const auto spent = std::max<std::int64_t>((now - start).count(), 1);
                const std::int64_t fit = delivered * ((deadline - now).count() / 2) / spent;
                nextLook = delivered + std::clamp<std::int64_t>(fit, 1, FramesBetweenLooks);
            }
            continue;
        }
        if (m_inputFailure) {
            EndOnBadInput();
            return;
        }
        if (m_inputFailed ||
            (m_inputAt == m_input.size() && !m_transportHolds && !m_decompressor.OutputPending())) {
            DropInput();
            return;
        }
        Decompress();
        if (TClock::now() >= deadline)
            return;
    }
}

void TTalkWithServer::Decompress()
{
    // What was delivered goes; what stays is at most one incomplete frame.
    m_frames.erase(0, std::exchange(m_frameAt, 0));
    if (m_inputAt == m_input.size() && m_transportHolds)
        ReceiveInput(*m_serverConnection);
    std::string_view input = std::string_view(m_input).substr(m_inputAt);
    try {
        // The buffer is zeroed as far as a step may write, so a short input gets a short step
        // at first: alerts compress some fivefold.
        const std::size_t wanted =
            m_decompressor.OutputPending()
                ? OutputSlice
                : std::clamp(16 * input.size(), std::size_t{4096}, OutputSlice);
        m_decompressor.WriteSome(input, m_frames, wanted);
        m_inputAt = m_input.size() - input.size();
        // The server never ends its stream; after an end nothing more could be decoded.
        if (m_decompressor.Finished())
            throw EZDecompressionError("the server ended its compressed stream");
    } catch (const std::exception &) {
        // The frames decoded before the failure are delivered first: they were decoded cleanly.
        m_inputFailure = std::current_exception();
        DropInput();
    }
    m_downwardBytesPeak = std::max(m_downwardBytesPeak, m_input.size() + m_frames.size());
}

void TTalkWithServer::DropInput()
{
    m_input.clear();
    m_inputAt = 0;
}

void TTalkWithServer::EndOnBadInput()
{
    m_inputFailed = true;
    m_frames.clear();
    m_frameAt = 0;
    try {
        std::rethrow_exception(std::exchange(m_inputFailure, {}));
    } catch (const std::exception &e) {
        m_errorMessage = "Invalid data from server: " + std::string(e.what());
        m_failure = TConnectionFailure::InvalidData;
        ReportException(e, "TalkWithServer, TTalkWithServer.ServerConnectionDataAvailable");
    }
    if (m_closedWithBacklog)
        Shutdown();
    else
        m_serverConnection->Close();
}

void TTalkWithServer::SendGoodResponse(std::int32_t messageId, const std::string &body,
                                       const TLifeGuard::TToken &alive)
{
    if (messageId < 1 || std::size_t(messageId) > m_requests.size())
        return;
    TRequestSlot &slot = m_requests[std::size_t(messageId) - 1];
    std::shared_ptr<const TMessageToServer> message = slot.Message;
    std::shared_ptr<const TResponseCallback> callback = slot.Callback;
    // Freed before any callback runs, so that the callback may send a request that takes this
    // very slot.
    if (!slot.KeepAfterResponse) {
        slot.Message.reset();
        slot.Callback.reset();
    }
    if (!callback)
        return;
    try {
        if (OnResponse) {
            const TResponseCallback observer = OnResponse;
            observer(true, body, *message);
            if (!alive.Alive())
                return;
        }
        (*callback)(true, body, *message);
    } catch (const std::exception &e) {
        ReportException(e, "TTalkWithServer.SendGoodResponse, " + MessageToString(*message));
    }
}

void TTalkWithServer::SendErrorResponse(const TMessageToServer &message, bool keepAfterResponse,
                                        const TResponseCallback &callback)
{
    try {
        // A subscription's end is not a failed request, so the observer does not see it.
        if (OnResponse && !keepAfterResponse) {
            const TResponseCallback observer = OnResponse;
            observer(false, std::string(), message);
        }
        callback(false, std::string(), message);
    } catch (const std::exception &e) {
        ReportException(e, "TTalkWithServer.SendErrorResponse, " + MessageToString(message));
    }
}

void TTalkWithServer::Shutdown()
{
    const TLifeGuard::TToken alive = m_lifeGuard.Token();
    m_state = TState::Closed;
    m_pendingOutput.clear();
    m_compressor.Output.clear();
    if (OnClosed) {
        const std::function<void()> onClosed = OnClosed;
        onClosed();
        if (!alive.Alive())
            return;
    }
    // By index, because a failing callback may cancel a later request, which then stays
    // silent.
    for (std::size_t index = 0; index < m_requests.size(); ++index) {
        const std::shared_ptr<const TResponseCallback> callback = m_requests[index].Callback;
        if (!callback)
            continue;
        const std::shared_ptr<const TMessageToServer> message = m_requests[index].Message;
        SendErrorResponse(*message, m_requests[index].KeepAfterResponse, *callback);
        if (!alive.Alive())
            return;
    }
    m_requests.clear();
}

void TTalkWithServer::ServerConnectionSessionClosed(TGenericServerConnection *sender)
{
    // A failure found after Connect returned, such as a name that does not resolve, is the
    // reason the conversation ends.
    if (m_state == TState::Initial) {
        if (!sender->ErrorText.empty())
            m_errorMessage = sender->ErrorText;
        if (sender->Failure != TConnectionFailure::None)
            m_failure = sender->Failure;
    }
    // What the server sent before it closed is still delivered, over as many turns as it takes.
    if (m_state == TState::Connected && !m_inputFailed && !m_closedWithBacklog) {
        // A transport need not keep what it holds once it has closed.
        if (m_transportHolds)
            ReceiveInput(*sender);
        if (DownwardBacklog() || m_decoding) {
            m_closedWithBacklog = true;
            m_decodeMore.RequestWakeUp();
            return;
        }
    }
    Shutdown();
}

void TTalkWithServer::ServerConnectionDebugMessage(const std::string &text)
{
    if (OnDebug)
        OnDebug(text);
}
