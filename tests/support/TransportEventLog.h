#pragma once

#include "shared/transport/ConnectionFailure.h"

#include <string>
#include <vector>

class TGenericServerConnection;

// Stands in for the owner of a transport: records what the transport reports, in order, and
// takes the received bytes the way a conversation does.
class TransportEventLog
{
public:
    // Hooks the four events of the transport. Declare the log before the transport: its
    // destructor may still report the closure.
    void Attach(TGenericServerConnection &connection);

    int Count(const std::string &event) const;

    // "connected", "data" and "closed", in the order they came.
    std::vector<std::string> Events;
    std::string Received;
    std::vector<std::string> DebugTexts;
    // The transport's ErrorText at the moment of each "closed".
    std::vector<std::string> ErrorTextsAtClose;
    // The transport's Failure at the moment of each "closed".
    std::vector<TConnectionFailure> FailuresAtClose;
    // When false, "data" is only recorded and the bytes stay with the transport.
    bool ReceiveOnData = true;
};
