/*
 * Support pieces for tests: a collector that diverts the debug output or note destination into a
 * list for its lifetime, two ways to obtain a loopback port without a server on it, and a
 * predictable byte sequence for checking streams.
 */
#include "TestSupport.h"

#include "shared/ErrorReports.h"

#include <QTcpServer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ReportCollector::ReportCollector(TChannel channel) : m_channel(channel)
{
    // The callback captures this, so the collector must stay alive and in place until its
    // destructor clears the destination.
    const auto collect = [this](const std::string &text) { Lines.push_back(text); };
    if (m_channel == Reports)
        SetDebugOutputDestination(collect);
    else
        SetDebugNoteDestination(collect);
}

ReportCollector::~ReportCollector()
{
    if (m_channel == Reports)
        SetDebugOutputDestination({});
    else
        SetDebugNoteDestination({});
}

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe stops listening on return, so the port is only likely to be free afterwards;
    // DeadLoopbackPort keeps its port bound instead.
    return probe.serverPort();
}

DeadLoopbackPort::DeadLoopbackPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // Without SO_REUSEADDR, which every listening socket of Qt sets: no one else binds it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the system picks one and getsockname reads it back.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("no loopback port to keep dead: %s", std::strerror(errno));
    m_port = ntohs(address.sin_port);
}

DeadLoopbackPort::~DeadLoopbackPort()
{
    ::close(m_socket);
}

std::string BytePattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The i / 251 term breaks the 256-byte cycle of i * 7: index 0 gives 0, but index 256 gives
    // 1792 + 1, whose low byte is 1.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}
