#include "TestSupport.h"

#include "shared/MiscDebugWindows.h"

#include <QTcpServer>

ReportCollector::ReportCollector()
{
    SetDebugOutputDestination([this](const std::string &text) { Lines.push_back(text); });
}

ReportCollector::~ReportCollector()
{
    SetDebugOutputDestination({});
}

quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::string BytePattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}
