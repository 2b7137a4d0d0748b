#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <optional>

// Everything the command line sets. A fault threshold counts the frames sent on one connection;
// the fault happens right after that many frames, in the same write.
struct TServerOptions
{
    QHostAddress ListenAddress = QHostAddress::LocalHost;
    quint16 Port = 9338;
    // The HTTP tunnel's port; none: no tunnel.
    std::optional<quint16> HttpPort;

    // A fixed account; without one any user name with a non-empty password may log in.
    QString User;
    QString Password;
    std::optional<QString> StopLogin;

    QString Category = QStringLiteral("PRAVEL-main");
    double Rate = 2;
    QString ReplayFile;
    bool Loop = false;
    std::optional<std::uint32_t> Seed;
    // Every alert's field line ends in "&conn=ID&seq=N", N counting the connection's alerts from
    // 1, so that a client can tell lost and repeated frames.
    bool Sequence = false;

    // Every alert's field line ends in "&sent_ns=T", T the server's monotonic clock when the
    // alert was made, so that a client on the same machine can measure how long it took.
    bool StampSendTime = false;
    // Every byte sent on the first connection is copied here, so that a benchmark can time plain
    // decompression of exactly the stream its client read.
    QString RecordFile;

    // Empty or "-": standard output.
    QString LogFile;

    bool IgnorePings = false;
    std::optional<int> CloseAfter;
    std::optional<int> ResetAfter;
    std::optional<int> CorruptAfter;
    std::optional<int> HugeLengthAfter;
    std::optional<int> BombAfter;
    // The first this many bytes of one more frame go out before a close or reset fault strikes.
    int PartialFrameBytes = 0;
    int DripMilliseconds = 0;
    // Faults apply to the first this many connections; 0: to all.
    int FaultyConnections = 0;
};
