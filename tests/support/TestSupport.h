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

// Size bytes of every value that repeat only every 64,256 bytes, so that a lost, doubled or
// swapped piece of a stream shows.
std::string BytePattern(std::size_t size);
