// A conversation whose transport hands it exactly the bytes the caller gives it, when it gives
// them: for tests, benchmarks and fuzzers that drive the downward path without a socket.
#pragma once

#include "shared/Exception.h"
#include "shared/transport/GenericServerConnection.h"
#include "shared/wire/TalkWithServer.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

PRAVEL_EXCEPTION_CLASS(EHandFedReceiveFailure, Exception);

// Keeps what the conversation sends, and reports the close it asks for once.
class THandFedTransport : public TGenericServerConnection
{
public:
    THandFedTransport() : TGenericServerConnection({}) {}

    bool Connect() override { return true; }
    void Send(const std::string &data) override
    {
        PRAVEL_ASSERT(m_connected);
        if (!m_closed)
            Upward += data;
    }
    void Close() override
    {
        if (std::exchange(m_closed, true))
            return;
        Fire(OnSessionClosed);
    }
    void Receive(std::string &data) override
    {
        if (FailNextReceive)
            throw EHandFedReceiveFailure("receive failed");
        data = std::exchange(m_pending, {});
    }

    // Each may free the transport through the owner's handlers, so nothing follows the event.
    void ReportConnected()
    {
        m_connected = true;
        Fire(OnSessionConnected);
    }
    void Arrive(std::string_view bytes)
    {
        m_pending.append(bytes);
        Fire(OnDataAvailable);
    }

    bool FailNextReceive = false;
    std::string Upward;

private:
    std::string m_pending;
    bool m_connected = false;
    bool m_closed = false;
};

// Transport points to the transport the conversation made, once it made one.
class THandFedConversation : public TTalkWithServer
{
public:
    THandFedTransport *Transport = nullptr;

protected:
    std::unique_ptr<TGenericServerConnection> CreateServerConnection() override
    {
        auto transport = std::make_unique<THandFedTransport>();
        Transport = transport.get();
        return transport;
    }
};
