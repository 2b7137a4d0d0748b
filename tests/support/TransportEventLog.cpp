/*
 * Turns the callbacks of a connection into plain lists that a test can inspect afterwards.
 */
#include "TransportEventLog.h"

#include "shared/transport/GenericServerConnection.h"

#include <algorithm>

void TransportEventLog::Attach(TGenericServerConnection &connection)
{
    // Each callback captures this, so the log must not be moved or destroyed while the connection
    // can still report.
    connection.OnSessionConnected = [this](TGenericServerConnection *) {
        Events.push_back("connected");
    };
    connection.OnDataAvailable = [this](TGenericServerConnection *sender) {
        Events.push_back("data");
        if (!ReceiveOnData)
            return;
        std::string data;
        sender->Receive(data);
        Received += data;
    };
    connection.OnSessionClosed = [this](TGenericServerConnection *sender) {
        Events.push_back("closed");
        // Both lists grow together, so the same index in each describes the same closure.
        ErrorTextsAtClose.push_back(sender->ErrorText);
        FailuresAtClose.push_back(sender->Failure);
    };
    connection.OnDebugMessage = [this](TGenericServerConnection *, const std::string &text) {
        DebugTexts.push_back(text);
    };
}

int TransportEventLog::Count(const std::string &event) const
{
    return static_cast<int>(std::count(Events.begin(), Events.end(), event));
}
