#pragma once

#include "shared/LifeGuard.h"
#include "shared/transport/ConnectionFailure.h"
#include "shared/transport/ConnectionSettings.h"

#include <QNetworkProxy>

#include <functional>
#include <memory>
#include <string>

class QObject;

// The transport beneath one server conversation: an opaque byte stream in both directions, and
// four events that say what happens to it. A transport is connected once and never reused.
//
// Every event may be fired from inside Connect, Close and the destructor, so the owner's
// handlers run re-entrantly and may even free the transport; the implementations therefore
// touch nothing of themselves after firing an event unless they have checked that they live.
class TGenericServerConnection
{
public:
    using TNotifyEvent = std::function<void(TGenericServerConnection *sender)>;
    using TDebugMessageEvent =
        std::function<void(TGenericServerConnection *sender, const std::string &text)>;

    explicit TGenericServerConnection(TConnectionSettings settings)
        : m_settings(std::move(settings))
    {}
    TGenericServerConnection(const TGenericServerConnection &) = delete;
    TGenericServerConnection &operator=(const TGenericServerConnection &) = delete;
    virtual ~TGenericServerConnection() = default;

    const TConnectionSettings &Settings() const { return m_settings; }

    TNotifyEvent OnSessionClosed;
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnDataAvailable;
    TDebugMessageEvent OnDebugMessage;
    std::string ErrorText;
    // Set before OnSessionClosed when the attempt ends without having connected; None after a
    // connection stood.
    TConnectionFailure Failure = TConnectionFailure::None;

    // True when the attempt is under way; false when it failed at once, after ErrorText and
    // Failure were set and OnSessionClosed was fired.
    virtual bool Connect() = 0;
    // Only after OnSessionConnected; after the closure the data is dropped.
    virtual void Send(const std::string &data) = 0;
    virtual void Close() = 0;
    // Every byte received and not yet handed over, possibly none.
    virtual void Receive(std::string &data) = 0;

protected:
    // Marks the handling of one signal of a platform object (socket, HTTP reply) for as long as
    // it lives. It keeps its own reference to the count, so it outlives a transport that the
    // owner frees from inside the handler.
    class TPlatformEventScope
    {
    public:
        explicit TPlatformEventScope(std::shared_ptr<int> running);
        TPlatformEventScope(const TPlatformEventScope &) = delete;
        TPlatformEventScope &operator=(const TPlatformEventScope &) = delete;
        ~TPlatformEventScope();

    private:
        std::shared_ptr<int> m_running;
    };

    // Whether the transport still exists after an event that its owner handled.
    TLifeGuard::TToken LifeToken() const { return m_lifeGuard.Token(); }

    TPlatformEventScope HandlingPlatformEvent() const { return TPlatformEventScope(m_running); }

    // Deletes a platform object the transport owns. Qt's objects go on working after they emit a
    // signal, so inside one of their handlers the deletion waits for the event loop.
    void DisposePlatformObject(QObject *object) const;

    // Calls an event on a copy, so that an owner who frees the transport (and with it the event)
    // from inside the handler does not pull the handler out from under itself.
    void Fire(TNotifyEvent event);
    void FireDebugMessage(const std::string &text);

    // The proxy object for the SOCKS 5 settings; user name and password only when a user name is
    // set, so that no authentication is offered otherwise.
    QNetworkProxy Socks5Proxy() const;

private:
    const TConnectionSettings m_settings;
    TLifeGuard m_lifeGuard;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};
