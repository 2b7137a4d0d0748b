#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

// Collects what the core reports (or, with Notes, what it notes in the debug log) while it lives,
// and restores standard error afterwards.
class ReportCollector
{
public:
    enum TChannel
    {
        Reports,
        Notes
    };
    explicit ReportCollector(TChannel channel = Reports);
    ~ReportCollector();
    std::vector<std::string> Lines;

private:
    TChannel m_channel;
};

// A loopback TCP port that nobody listens on at the moment of the call.
quint16 FreeLoopbackPort();

// A loopback TCP port that refuses every connection for as long as this lives: bound and never
// listening, so that no program beside the test (another test running at the same time) can
// take it and answer where a refusal is expected.
class DeadLoopbackPort
{
public:
    DeadLoopbackPort();
    ~DeadLoopbackPort();
    DeadLoopbackPort(const DeadLoopbackPort &) = delete;
    DeadLoopbackPort &operator=(const DeadLoopbackPort &) = delete;

    quint16 Port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// Size bytes of every value that repeat only every 64,256 bytes, so that a lost, doubled or
// swapped piece of a stream shows.
std::string BytePattern(std::size_t size);
