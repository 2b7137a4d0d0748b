#include "TestSupport.h"

#include "MiscDebugWindows.h"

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
