/*
 * Speaks the server side of the alert protocol for one connection, with faults on request. Upward
 * bytes pass through the plain-text preamble, the decompressor and ParseRequests to HandleRequest,
 * which answers and, after login, subscription and category, starts the feed. Answers and alerts
 * meet in SendFrame, which only compresses them; a later Flush takes the output, adds a due fault
 * and sends it through Emit, at once or byte by byte. m_downwardDone ends the sending alone, while
 * m_linkClosed ends both directions.
 */
#include "ClientSession.h"

#include "RequestLog.h"

#include "shared/wire/MessageToServer.h"

#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace {

const std::string_view SetOutput = "command=set_output&mode=zlib";
const std::string_view SetInput = "command=set_input&mode=zlib";
// Anything longer is not a preamble line.
const std::size_t MaxPreambleLine = 256;
// No request of this protocol comes near these.
const std::int32_t MaxRequestString = 1 << 20;
const std::size_t MaxRequestPairs = 1000;
// The bomb is compressed from one buffer of this size used again and again, so its full plain size
// is never held in memory here.
const std::size_t BombPiece = std::size_t(1) << 20;

std::string NewSessionId()
{
    const quint64 high = QRandomGenerator::system()->generate64();
    return QString::number(high, 16).rightJustified(16, '0').toStdString();
}

// Reads the lowest byte first: 05 01 00 00 gives 261. The cast to unsigned char keeps a byte such
// as 0xff from spreading its sign over the higher bits.
std::int32_t ReadInt32(const char *bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(value);
}

// Returns the first match, or null when the key is missing, which callers can tell from an empty
// value. The pointer is into pairs and lasts only while that vector is unchanged.
const std::string *Find(const std::vector<std::pair<std::string, std::string>> &pairs,
                        std::string_view key)
{
    for (const auto &pair : pairs)
        if (pair.first == key)
            return &pair.second;
    return nullptr;
}

} // namespace

TClientSession::TClientSession(int id, const TServerOptions &options,
                               const std::vector<std::string> &replay, TRequestLog &log,
                               TSessionLink link, bool faulty)
    : m_id(id), m_options(options), m_replay(replay), m_log(log), m_link(std::move(link)),
      m_faulty(faulty)
{
    m_flushSoon.OnWakeUp = [this] { Flush(); };
    m_dripTimer.setInterval(m_options.DripMilliseconds);
    connect(&m_dripTimer, &QTimer::timeout, this, &TClientSession::Drip);
}

// ReadPreamble takes its lines off the front of bytes, so compressed data that arrives in the same
// chunk as the last preamble line goes on to the decompressor.
void TClientSession::ReceiveUpward(std::string_view bytes)
{
    if (m_linkClosed)
        return;
    if (!m_preambleDone && !ReadPreamble(bytes))
        return;
    if (bytes.empty())
        return;
    if (!m_inputCompressed) {
        Fail(QStringLiteral("requests before set_input"));
        return;
    }
    try {
        m_decompressor.Write(bytes, [this](std::string_view piece) { ParseRequests(piece); });
    } catch (const Exception &e) {
        Fail(QStringLiteral("undecodable request stream: %1")
                 .arg(QString::fromStdString(e.Message())));
    }
}

// Goes byte by byte so as to stop exactly after set_input, where the compressed stream begins. A
// line may be split over several calls; m_preamble holds its start until the rest comes. The
// result is false both on failure and when more bytes are needed.
bool TClientSession::ReadPreamble(std::string_view &bytes)
{
    while (!m_preambleDone && !bytes.empty()) {
        m_preamble += bytes.front();
        bytes.remove_prefix(1);
        // Checked before the line end, so the 256 bytes include CR LF.
        if (m_preamble.size() > MaxPreambleLine) {
            Fail(QStringLiteral("preamble line too long"));
            return false;
        }
        if (!m_preamble.ends_with("\r\n"))
            continue;
        const std::string_view line = std::string_view(m_preamble).substr(0, m_preamble.size() - 2);
        if (line == SetInput) {
            m_inputCompressed = true;
            m_preambleDone = true;
        } else if (line != SetOutput) {
            Fail("unknown preamble line: " + TRequestLog::Text(line));
            return false;
        }
        m_preamble.clear();
    }
    return m_preambleDone;
}

// Each string is a 4-byte length and its bytes; keys and values alternate, and a zero length where
// a key is due ends the request. For the single pair command=ping that is 11 + 8 + 4 = 23 bytes.
// Pieces can end anywhere, so m_key, m_haveKey and m_pairs carry a half-read request over to the
// next call.
void TClientSession::ParseRequests(std::string_view piece)
{
    m_input.append(piece);
    std::size_t at = 0;
    while (m_input.size() - at >= 4 && !m_linkClosed) {
        const std::int32_t length = ReadInt32(m_input.data() + at);
        if (length < 0 || length > MaxRequestString)
            throw EZDecompressionError("request string length " + std::to_string(length));
        // With a key waiting, a zero length is an empty value and not the end of the request.
        if (length == 0 && !m_haveKey) {
            at += 4;
            int messageId = 0;
            TPairs pairs = std::exchange(m_pairs, {});
            // The id counts only as the first pair. Without it, or when its text does not start
            // with a number, messageId stays 0 and the request gets no answer.
            if (!pairs.empty() && pairs.front().first == "message_id") {
                const std::string &text = pairs.front().second;
                std::from_chars(text.data(), text.data() + text.size(), messageId);
                pairs.erase(pairs.begin());
            }
            HandleRequest(messageId, pairs);
            continue;
        }
        // The string is not all here yet. Since at still points to its length, the next call reads
        // both again.
        if (m_input.size() - at - 4 < std::size_t(length))
            break;
        std::string text = m_input.substr(at + 4, std::size_t(length));
        at += 4 + std::size_t(length);
        if (!m_haveKey) {
            m_key = std::move(text);
            m_haveKey = true;
        } else {
            m_pairs.emplace_back(std::move(m_key), std::move(text));
            m_haveKey = false;
            if (m_pairs.size() > MaxRequestPairs)
                throw EZDecompressionError("too many pairs in one request");
        }
    }
    m_input.erase(0, at);
}

void TClientSession::HandleRequest(int messageId, const TPairs &pairs)
{
    m_log.Request(m_id, messageId, pairs);
    const std::string *command = Find(pairs, "command");
    const std::string name = command ? *command : std::string();
    if (name == "login") {
        Login(messageId, pairs);
    } else if (name == "listen_for_alerts") {
        if (messageId > 0)
            m_subscriptions.push_back(messageId);
        StartFeedWhenReady();
    } else if (name == "add_alert_category") {
        if (const std::string *category = Find(pairs, "category"))
            m_categories.insert(*category);
        StartFeedWhenReady();
    } else if (name == "ping") {
        if (!(m_faulty && m_options.IgnorePings) && messageId > 0)
            SendFrame(messageId, "pong", true);
    } else if (messageId > 0) {
        SendFrame(messageId, "ERROR\r\nUnknown command", true);
    }
}

void TClientSession::Login(int messageId, const TPairs &pairs)
{
    const std::string *user = Find(pairs, "username");
    const std::string *password = Find(pairs, "password");
    std::string answer;
    if (m_faulty && m_options.StopLogin) {
        answer = "STOP\r\n" + m_options.StopLogin->toStdString();
    } else {
        const bool accepted =
            user && password && !password->empty() &&
            (m_options.User.isEmpty() || (*user == m_options.User.toStdString() &&
                                          *password == m_options.Password.toStdString()));
        if (accepted) {
            m_loggedIn = true;
            answer = "SESSION ID\r\n" + NewSessionId();
        } else {
            answer = "STOP\r\nInvalid user name or password.";
        }
    }
    if (messageId > 0)
        SendFrame(messageId, answer, true);
    if (m_loggedIn) {
        StartFeedWhenReady();
        return;
    }
    // A stopped client is not served any more.
    m_closeAfterFlush = true;
    // A login without a message id has queued no frame, so the flush that closes the link must be
    // asked for here.
    m_flushSoon.RequestWakeUp();
}

// Called after each step that could complete the conditions, so login, subscription and category
// may come in any order. Other categories are remembered but start nothing, and an existing feed
// is never replaced.
void TClientSession::StartFeedWhenReady()
{
    if (m_feed || !m_loggedIn || m_subscriptions.empty() ||
        !m_categories.contains(m_options.Category.toStdString()))
        return;
    // A fixed seed goes to the feed of every session, so each connection gets the same synthetic
    // alerts apart from their times.
    const std::uint32_t seed =
        m_options.Seed ? *m_options.Seed : QRandomGenerator::system()->generate();
    m_feed = std::make_unique<TAlertFeed>(m_options.Category.toStdString(), m_options.Rate,
                                          m_replay, m_options.Loop, seed);
    m_feed->OnAlert = [this](const std::string &text) { SendAlert(text); };
    m_feed->StampSendTime = m_options.StampSendTime;
    m_feed->OnEnd = [this](std::int64_t sent) {
        // The clock every process on the machine shares, so a local client can compare.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        m_log.Write(
            {{"event", "feed_end"},
             {"conn", m_id},
             {"sent", qint64(sent)},
             {"at_ms",
              double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000}});
    };
    m_feed->Start();
}

void TClientSession::SendAlert(const std::string &text)
{
    // The number belongs to the alert, not the frame: two subscriptions get the same seq. It moves
    // on only if a frame was accepted, so refused alerts leave no gap.
    const std::string numbered = m_options.Sequence ? text + "&conn=" + std::to_string(m_id) +
                                                          "&seq=" + std::to_string(m_alertsSent + 1)
                                                    : text;
    bool sent = false;
    // SendFrame stands before the || so that it runs for every subscription, even after one has
    // succeeded.
    for (const std::int32_t id : m_subscriptions)
        sent = SendFrame(id, numbered, false) || sent;
    if (sent)
        ++m_alertsSent;
}

// Compresses a frame of id, body length and body, and asks for a flush; false means that nothing
// was queued. A fault falls due after the frame that reaches its count: with CloseAfter at 3 the
// third frame still goes out, and the fourth is refused because a fault is pending.
bool TClientSession::SendFrame(std::int32_t messageId, std::string_view body, bool logged)
{
    if (m_downwardDone || m_pendingFault != TFault::None || m_linkClosed)
        return false;
    std::string frame;
    AppendWireInteger(frame, messageId);
    AppendWireInteger(frame, std::int32_t(body.size()));
    frame.append(body);
    m_compressor.Write(frame);
    m_flushSoon.RequestWakeUp();
    if (logged)
        m_log.Write({{"event", "response"},
                     {"conn", m_id},
                     {"message_id", messageId},
                     {"body", TRequestLog::Text(body)}});
    ++m_framesSent;
    if (!m_faulty)
        return true;
    const auto reached = [this](const std::optional<int> &after) {
        return after && m_framesSent >= *after;
    };
    // When several faults are due at the same frame, the first in this chain wins.
    if (reached(m_options.CloseAfter))
        m_pendingFault = TFault::Close;
    else if (reached(m_options.ResetAfter))
        m_pendingFault = TFault::Reset;
    else if (reached(m_options.CorruptAfter))
        m_pendingFault = TFault::Corrupt;
    else if (reached(m_options.HugeLengthAfter))
        m_pendingFault = TFault::HugeLength;
    else if (reached(m_options.BombAfter))
        m_pendingFault = TFault::Bomb;
    return true;
}

std::string TClientSession::PartialFrame() const
{
    // An alert-sized frame under the first subscription, so that the cut lands where a real
    // alert would be cut.
    const std::string body(96, 'p');
    std::string frame;
    AppendWireInteger(frame, m_subscriptions.empty() ? 0 : m_subscriptions.front());
    AppendWireInteger(frame, std::int32_t(body.size()));
    frame += body;
    // Leaves off at least the last byte, so that the frame is never complete however large the
    // option is.
    return frame.substr(0, std::min(std::size_t(m_options.PartialFrameBytes), frame.size() - 1));
}

void TClientSession::Flush()
{
    if (m_linkClosed || m_downwardDone)
        return;
    // Frames already queued are taken out first, so the client receives them whole before the
    // bytes of a fault.
    m_compressor.Flush();
    std::string out = std::exchange(m_compressor.Output, {});
    const TFault fault = std::exchange(m_pendingFault, TFault::None);
    // Indexed by the value of TFault, so the order must follow that enum.
    static const char *const names[] = {"none", "close", "reset", "corrupt", "huge_length", "bomb"};
    if (fault != TFault::None) {
        m_log.Write({{"event", "fault"}, {"conn", m_id}, {"fault", names[int(fault)]}});
        m_downwardDone = true;
    }
    switch (fault) {
    case TFault::Corrupt:
        // Right after a sync flush a new block starts; 0xff opens one of the reserved type.
        out.append(4, '\xff');
        break;
    case TFault::HugeLength: {
        std::string header;
        AppendWireInteger(header, 0);
        AppendWireInteger(header, HugeLength);
        // Goes through the compressor, so it decompresses without error and the fault lies in the
        // length alone: HugeLength is announced and 16 bytes follow.
        m_compressor.Write(header + std::string(16, 'x'));
        m_compressor.Flush();
        out += std::exchange(m_compressor.Output, {});
        break;
    }
    case TFault::Bomb: {
        std::string header;
        AppendWireInteger(header, 0);
        AppendWireInteger(header, std::int32_t(BombBytes));
        m_compressor.Write(header);
        const std::string zeros(BombPiece, '\0');
        // Writes whole pieces, so the zeros are rounded up to a multiple of BombPiece.
        for (std::int64_t written = 0; written < BombBytes; written += BombPiece)
            m_compressor.Write(zeros);
        m_compressor.Flush();
        out += std::exchange(m_compressor.Output, {});
        break;
    }
    case TFault::Close:
    case TFault::Reset:
        if (m_options.PartialFrameBytes > 0) {
            m_compressor.Write(PartialFrame());
            m_compressor.Flush();
            out += std::exchange(m_compressor.Output, {});
        }
        break;
    default:
        break;
    }
    // Must come before EndLink, which ends the link at once unless dripped bytes are still
    // waiting. After a corrupt, huge_length or bomb fault alone the link stays open but silent.
    Emit(std::move(out));
    if (fault == TFault::Close || fault == TFault::Reset)
        EndLink(fault);
    else if (m_closeAfterFlush) {
        m_downwardDone = true;
        EndLink(TFault::Close);
    }
}

// With dripping on, bytes join a queue that sends one per timer tick: 100 bytes at 20 ms take
// about 2 seconds.
void TClientSession::Emit(std::string bytes)
{
    if (bytes.empty())
        return;
    if (m_options.DripMilliseconds <= 0) {
        m_link.Write(bytes);
        return;
    }
    m_drip += bytes;
    if (!m_dripTimer.isActive())
        m_dripTimer.start();
}

void TClientSession::Drip()
{
    if (m_linkClosed) {
        m_dripTimer.stop();
        return;
    }
    if (!m_drip.empty()) {
        m_link.Write(m_drip.substr(0, 1));
        m_drip.erase(0, 1);
    }
    if (!m_drip.empty())
        return;
    m_dripTimer.stop();
    if (m_endAfterDrip != TFault::None)
        EndLink(std::exchange(m_endAfterDrip, TFault::None));
}

void TClientSession::EndLink(TFault how)
{
    if (m_linkClosed)
        return;
    // The end waits until Drip has sent the last byte; otherwise the queued bytes would be lost.
    if (!m_drip.empty()) {
        m_endAfterDrip = how;
        return;
    }
    if (how == TFault::Reset)
        m_link.Reset();
    else
        m_link.Close();
}

// Unlike EndLink, this does not wait for dripped bytes: m_linkClosed is set before the reset, so
// the queue is dropped and later calls to ReceiveUpward and Flush return at once. The closed event
// is left to LinkClosed.
void TClientSession::Fail(const QString &reason)
{
    m_log.Write({{"event", "error"}, {"conn", m_id}, {"reason", reason}});
    m_downwardDone = true;
    m_linkClosed = true;
    m_link.Reset();
}

// Destroying the feed stops its timer, so no more alerts are made for a link that is gone. A
// repeated call does the same again but logs nothing, so the log has one closed event per session.
void TClientSession::LinkClosed(const QString &reason)
{
    m_linkClosed = true;
    m_feed.reset();
    m_dripTimer.stop();
    if (std::exchange(m_closeLogged, true))
        return;
    m_log.Write({{"event", "closed"},
                 {"conn", m_id},
                 {"reason", reason},
                 {"frames_sent", m_framesSent},
                 {"alerts_sent", m_alertsSent}});
}
