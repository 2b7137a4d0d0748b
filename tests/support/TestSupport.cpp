#include "TestSupport.h"

#include "shared/ErrorReports.h"

#include <QTcpServer>

ReportCollector::ReportCollector(TChannel channel) : m_channel(channel)
{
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
    return probe.serverPort();
}

std::string BytePattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}
