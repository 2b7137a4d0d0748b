#pragma once

#include "AlertFeed.h"
#include "ServerOptions.h"

#include "shared/WakeMeSoon.h"
#include "shared/wire/ZLibEx.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TRequestLog;

// What a session needs of the connection that carries it, TCP or tunnel.
struct TSessionLink
{
    std::function<void(const std::string &bytes)> Write;
    // Ends the connection once what was written has gone out.
    std::function<void()> Close;
    // Drops the connection at once, with a TCP reset where there is a socket.
    std::function<void()> Reset;
};

// One client conversation: the preamble, the compressed request frames upward, the compressed
// response frames downward, the commands, the alert feed and the fault modes. Everything sent
// during one turn of the event loop leaves in one sync flush.
class TClientSession : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TClientSession)

public:
    TClientSession(int id, const TServerOptions &options, const std::vector<std::string> &replay,
                   TRequestLog &log, TSessionLink link, bool faulty);

    int Id() const { return m_id; }

    void ReceiveUpward(std::string_view bytes);
    // The connection has gone; nothing is written any more.
    void LinkClosed(const QString &reason);

    // A decompressed bomb: the body of one frame whose length no client should accept.
    static constexpr std::int64_t BombBytes = std::int64_t(256) << 20;
    static constexpr std::int32_t HugeLength = 0x7fffffff;

private:
    enum class TFault
    {
        None,
        Close,
        Reset,
        Corrupt,
        HugeLength,
        Bomb
    };
    using TPairs = std::vector<std::pair<std::string, std::string>>;

    bool ReadPreamble(std::string_view &bytes);
    void ParseRequests(std::string_view piece);
    void HandleRequest(int messageId, const TPairs &pairs);
    void Login(int messageId, const TPairs &pairs);
    void StartFeedWhenReady();
    // False when the frame was not sent: the downward stream has ended or a fault is due.
    bool SendFrame(std::int32_t messageId, std::string_view body, bool logged);
    void SendAlert(const std::string &text);
    std::string PartialFrame() const;
    void Flush();
    void Emit(std::string bytes);
    void Drip();
    void EndLink(TFault how);
    void Fail(const QString &reason);

    int m_id;
    const TServerOptions &m_options;
    const std::vector<std::string> &m_replay;
    TRequestLog &m_log;
    TSessionLink m_link;
    bool m_faulty;

    std::string m_preamble;
    bool m_preambleDone = false;
    bool m_inputCompressed = false;
    TZLibDecompressor m_decompressor;
    std::string m_input;
    TPairs m_pairs;
    std::string m_key;
    bool m_haveKey = false;

    TZLibCompressor m_compressor;
    TWakeMeSoon m_flushSoon;
    int m_framesSent = 0;
    int m_alertsSent = 0;
    TFault m_pendingFault = TFault::None;
    // Set once the downward stream has ended: closed after STOP, or broken by a fault.
    bool m_downwardDone = false;
    bool m_closeAfterFlush = false;
    bool m_linkClosed = false;
    bool m_closeLogged = false;

    std::string m_drip;
    QTimer m_dripTimer;
    TFault m_endAfterDrip = TFault::None;

    bool m_loggedIn = false;
    std::vector<std::int32_t> m_subscriptions;
    std::set<std::string> m_categories;
    std::unique_ptr<TAlertFeed> m_feed;
};
