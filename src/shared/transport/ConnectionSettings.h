#pragma once

#include "shared/Exception.h"

#include <QtGlobal>

#include <chrono>
#include <string>
#include <string_view>

// A setting that makes a connection attempt impossible: a port that is no port, a proxy kind
// the transport cannot use, a URL it cannot request.
PRAVEL_EXCEPTION_CLASS(EInvalidConnectionSetting, Exception);

enum class TSocksLevel
{
    None,
    Socks4,
    Socks5
};

// How a conversation reaches the server, shared by the conversation and both transports. A port
// of 0 is no port: a transport that needs one refuses to connect.
struct TConnectionSettings
{
    // The server for the socket transport.
    std::string ServerHost;
    quint16 ServerPort = 0;
    // The HTTP tunnel instead of the socket, and the URL of its GET.
    bool UseHttpTunnel = false;
    std::string HttpTunnelUrl;
    // The socket transport goes through SOCKS only when the server is named too; the tunnel goes
    // by the level alone, and SOCKS 4 cannot carry it. A user code asks for user name and
    // password authentication.
    TSocksLevel SocksLevel = TSocksLevel::None;
    std::string SocksServer;
    quint16 SocksPort = 0;
    std::string SocksUsercode;
    std::string SocksPassword;
    // An HTTP proxy, for the tunnel only; it wins over SOCKS.
    std::string Proxy;
    quint16 ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    // How long one upward POST of the tunnel may take.
    std::chrono::milliseconds SendTimeout{0};
};

// A TCP port given as decimal text; anything else raises EInvalidConnectionSetting, whose
// message starts with what.
quint16 ParsePort(std::string_view text, std::string_view what);
// The port given, itself, or EInvalidConnectionSetting when it is 0.
quint16 RequirePort(quint16 port, std::string_view what);
