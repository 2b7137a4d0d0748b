// The whole downward path of a conversation, from the transport's data event to the callbacks:
// compressed bytes arrive in pieces whose sizes come from the input, pass the decompressor, the
// frame cutter and the request table, and reach the callbacks waiting under their ids. From
// inside the callbacks the owner does what the input says: sends a further request, cancels the
// ping, raises, or destroys the conversation; the transport may fail a receive or report the
// peer's close.
//
// Checked against a reference that decompresses the stream at once and cuts it the simplest way:
// every callback receives exactly the frames under its id, in order, those before bad data
// (or before the end of the stream, which the server never sends) included; once the conversation
// ends nothing more is delivered and every waiting callback fails exactly once; the upward stream
// carries exactly the requests sent.
#include "FuzzCheck.h"
#include "HandFedConversation.h"
#include "ReferenceFrames.h"
#include "shared/ErrorReports.h"
#include "shared/wire/MessageToServer.h"
#include "shared/wire/TalkWithServer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum TOwnerAction : std::uint8_t
{
    SendFromAlert = 1,
    CancelPingFromLogin = 2,
    DestroyOnDelivery = 4,
    FailReceive = 8,
    PeerCloses = 16,
    RaiseSometimes = 32,
};

enum TCaller
{
    Login,
    Alerts,
    Ping,
    Further,
    CallerCount
};

// A request that holds a slot of the table.
struct TWaiting
{
    TCaller Caller;
    bool Keep;
    std::uint64_t Cookie;
    bool Cancelled = false;
    bool Failed = false;
};

class TRun
{
public:
    TRun(std::uint8_t actions, std::uint8_t when) : m_actions(actions), m_when(when) {}

    void Execute(const std::vector<std::string_view> &pieces)
    {
        // The receive fails at this piece; only the pieces before it ever reach the reader.
        const std::size_t failAt =
            m_actions & FailReceive ? std::size_t(m_when >> 4) : pieces.size();
        std::string stream;
        for (std::size_t i = 0; i < pieces.size() && i < failAt; ++i)
            stream.append(pieces[i]);
        const bool framesFail = ReferenceFrames(stream, m_frames);
        m_referenceFails = framesFail || ReferenceStreamEnds(stream);

        m_conversation = std::make_unique<THandFedConversation>();
        m_conversation->OnClosed = [this] { Closed(); };
        m_conversation->OnResponse = [this](bool success, const std::string &,
                                            const TMessageToServer &) {
            ++(success ? m_observedSuccesses : m_observedFailures);
        };
        Send(Login,
             MakeMessageToServer("command", "login", "username", "fuzz", "password", "x",
                                 "session_id", ""),
             true);
        Send(Alerts, MakeMessageToServer("command", "listen_for_alerts"), true);
        const TMessageToServer category =
            MakeMessageToServer("command", "add_alert_category", "category", "PRAVEL-main");
        m_conversation->SendRequest(category, false);
        m_expectedUpward += RequestFrame(category);
        Send(Ping, MakeMessageToServer("command", "ping", "response", '1'), false);
        m_conversation->Connect();
        QCoreApplication::processEvents();
        m_conversation->Transport->ReportConnected();

        std::size_t arrived = 0;
        for (std::size_t i = 0; i < pieces.size() && m_conversation && !m_closed; ++i) {
            m_conversation->Transport->FailNextReceive = i == failAt;
            m_conversation->Transport->Arrive(pieces[i]);
            arrived += pieces[i].size();
        }
        // The conversation decodes and delivers in turns of the event loop, and a turn that runs
        // out of time (any may, on a loaded machine and under the sanitizers) leaves the rest to
        // the next one. Each turn makes at least one slice of output or delivers at least one
        // frame, and zlib inflates at most 1032 times, so this many turns finish whatever came.
        const std::size_t turns =
            arrived * 1032 / TTalkWithServer::OutputSlice + m_frames.size() + 2;
        for (std::size_t turn = 0; turn < turns && m_conversation && !m_closed; ++turn)
            QCoreApplication::processEvents();
        if (m_conversation && !m_closed) {
            // Whatever was complete has been delivered, and a stream that went bad has ended.
            CheckEverythingDelivered();
            Check(!m_referenceFails);
            QCoreApplication::processEvents();
            CheckUpward(true);
            if (m_actions & PeerCloses)
                m_conversation->Transport->Close();
        } else if (m_conversation) {
            CheckUpward(false);
        }
        m_conversation.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        Check(m_closed);
        for (const auto &[id, waiting] : m_waiting)
            Check(waiting.Cancelled || waiting.Failed);
        Check(m_observedSuccesses == m_deliveries);
        Check(m_observedFailures == m_unkeptFailures);
    }

private:
    void Send(TCaller caller, const TMessageToServer &message, bool keep)
    {
        const TRequestHandle handle = m_conversation->SendRequest(
            message, keep,
            [this, caller](bool success, const std::string &body, const TMessageToServer &) {
                Called(caller, success, body);
            });
        Check(handle.MessageId > 0);
        Check(!m_waiting.contains(handle.MessageId));
        m_waiting.emplace(handle.MessageId, TWaiting{caller, keep, handle.Cookie});
        m_handles[caller] = handle;
        m_expectedUpward += RequestFrame(message, handle.MessageId);
    }

    // Skips the frames nobody waits for, and those of cancelled requests, whose slots they free.
    void SkipUndeliverable()
    {
        for (; m_next < m_frames.size(); ++m_next) {
            const auto found = m_waiting.find(m_frames[m_next].first);
            if (found == m_waiting.end())
                continue;
            if (!found->second.Cancelled)
                return;
            if (!found->second.Keep)
                m_waiting.erase(found);
        }
    }

    void CheckEverythingDelivered()
    {
        SkipUndeliverable();
        Check(m_next == m_frames.size());
    }

    void Closed()
    {
        Check(!m_closed);
        m_closed = true;
        // Up to the failure, or the end of what came, every frame has gone to its callback;
        // only an owner that destroyed the conversation may have cut that short.
        if (!m_destroying)
            CheckEverythingDelivered();
    }

    void Called(TCaller caller, bool success, const std::string &body)
    {
        const auto found = m_waiting.find(m_handles[caller].MessageId);
        Check(found != m_waiting.end() && found->second.Caller == caller);
        TWaiting &waiting = found->second;
        Check(!waiting.Cancelled && !waiting.Failed);
        if (!success) {
            Check(m_closed && body.empty());
            waiting.Failed = true;
            if (!waiting.Keep)
                ++m_unkeptFailures;
            return;
        }
        Check(!m_closed);
        SkipUndeliverable();
        Check(m_next < m_frames.size());
        Check(m_frames[m_next].first == found->first && m_frames[m_next].second == body);
        ++m_next;
        if (!waiting.Keep)
            m_waiting.erase(found);
        ++m_deliveries;
        Act(caller);
    }

    void Act(TCaller caller)
    {
        if (caller == Alerts && (m_actions & SendFromAlert) && !m_sentFurther) {
            m_sentFurther = true;
            Send(Further, MakeMessageToServer("command", "further", "n", m_deliveries), false);
        }
        if (caller == Login && (m_actions & CancelPingFromLogin) && !m_cancelled) {
            m_cancelled = true;
            const TRequestHandle ping = m_handles[Ping];
            const auto found = m_waiting.find(ping.MessageId);
            // A handle whose slot has gone to another request cancels nothing.
            if (found != m_waiting.end() && found->second.Cookie == ping.Cookie)
                found->second.Cancelled = true;
            m_conversation->CancelCallback(ping);
        }
        if ((m_actions & DestroyOnDelivery) && m_deliveries == 1 + (m_when & 15)) {
            m_destroying = true;
            m_conversation.reset();
            return;
        }
        if ((m_actions & RaiseSometimes) && m_deliveries % 3 == 0)
            throw Exception("the owner failed");
    }

    // The preamble, then the request frames in the order they were sent; all of them while the
    // conversation lives, a beginning of them once it has ended.
    void CheckUpward(bool complete)
    {
        const std::string &upward = m_conversation->Transport->Upward;
        Check(upward.starts_with(ServerPreamble));
        TZLibDecompressor decompressor;
        decompressor.Write(std::string_view(upward).substr(ServerPreamble.size()));
        if (complete)
            Check(decompressor.Output == m_expectedUpward);
        else
            Check(m_expectedUpward.starts_with(decompressor.Output));
    }

    const std::uint8_t m_actions;
    const std::uint8_t m_when;
    std::unique_ptr<THandFedConversation> m_conversation;
    TReferenceFrames m_frames;
    bool m_referenceFails = false;
    std::size_t m_next = 0;
    std::map<std::int32_t, TWaiting> m_waiting;
    TRequestHandle m_handles[CallerCount];
    std::string m_expectedUpward;
    bool m_closed = false;
    bool m_destroying = false;
    bool m_sentFurther = false;
    bool m_cancelled = false;
    int m_deliveries = 0;
    int m_observedSuccesses = 0;
    int m_observedFailures = 0;
    int m_unkeptFailures = 0;
};

std::vector<std::string_view> Pieces(std::string_view stream, std::uint8_t cut)
{
    static constexpr std::size_t Largest[] = {1, 7, 100, 1460, 5000, 70000};
    const std::size_t largest = Largest[cut % std::size(Largest)];
    std::uint32_t random = cut;
    std::vector<std::string_view> pieces;
    while (!stream.empty()) {
        random = random * 1103515245u + 12345u;
        const std::size_t size = std::min(stream.size(), 1 + (random >> 8) % largest);
        pieces.push_back(stream.substr(0, size));
        stream.remove_prefix(size);
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    // The conversation reports every bad stream and every failing callback; the checks here
    // look at what it does, not at what it says.
    SetDebugOutputDestination([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::string_view stream(reinterpret_cast<const char *>(data + 3), size - 3);
    TRun(data[1], data[2]).Execute(Pieces(stream, data[0]));
    return 0;
}
