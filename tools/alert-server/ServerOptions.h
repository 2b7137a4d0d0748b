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

    // Empty or "-": standard output.
    QString LogFile;

    bool IgnorePings = false;
    std::optional<int> CloseAfter;
    std::optional<int> ResetAfter;
    std::optional<int> CorruptAfter;
    std::optional<int> HugeLengthAfter;
    std::optional<int> BombAfter;
    int DripMilliseconds = 0;
    // Faults apply to the first this many connections; 0: to all.
    int FaultyConnections = 0;
};
