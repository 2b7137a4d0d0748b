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
