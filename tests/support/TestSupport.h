#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

// Collects what the core reports while it lives, and restores standard error afterwards.
class ReportCollector
{
public:
    ReportCollector();
    ~ReportCollector();
    std::vector<std::string> Lines;
};

// A loopback TCP port that nobody listens on at the moment of the call.
quint16 FreeLoopbackPort();

// Size bytes of every value that repeat only every 64,256 bytes, so that a lost, doubled or
// swapped piece of a stream shows.
std::string BytePattern(std::size_t size);
