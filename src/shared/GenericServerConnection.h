#pragma once

#include "Exception.h"

#include <QNetworkProxy>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QObject;

// A setting that makes a connection attempt impossible: a port that is no port, a proxy kind
// the transport cannot use, a URL it cannot request.
PRAVEL_EXCEPTION_CLASS(EInvalidConnectionSetting, Exception);

// The transport beneath one server conversation: an opaque byte stream in both directions, and
// four events that say what happens to it. A transport is connected once and never reused.
//
// Every event may be fired from inside Connect, Close and the destructor, so the owner's
// handlers run re-entrantly and may even free the transport; the implementations therefore
// touch nothing of themselves after firing an event unless they have checked that they live.
class TGenericServerConnection
{
public:
    using TNotifyEvent = std::function<void(TGenericServerConnection *Sender)>;
    using TDebugMessageEvent =
        std::function<void(TGenericServerConnection *Sender, const std::string &Text)>;

    TGenericServerConnection() = default;
    TGenericServerConnection(const TGenericServerConnection &) = delete;
    TGenericServerConnection &operator=(const TGenericServerConnection &) = delete;
    virtual ~TGenericServerConnection() = default;

    std::string SocksServer;
    std::string SocksPort;
    std::string SocksUsercode;
    std::string SocksPassword;
    std::string SocksLevel;
    std::string ProxyUsername;
    std::string ProxyPassword;
    std::string Proxy;
    int ProxyPort = 0;
    int SendTimeout = 0;
    TNotifyEvent OnSessionClosed;
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnDataAvailable;
    TDebugMessageEvent OnDebugMessage;
    std::string ErrorText;

    // True when the attempt is under way; false when it failed at once, after ErrorText was set
    // and OnSessionClosed was fired.
    virtual bool Connect() = 0;
    // Only after OnSessionConnected; after the closure the data is dropped.
    virtual void Send(const std::string &Data) = 0;
    virtual void Close() = 0;
    // Every byte received and not yet handed over, possibly none.
    virtual void Receive(std::string &Data) = 0;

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

    // A TCP port given as decimal text; anything else raises EInvalidConnectionSetting.
    static quint16 PortNumber(std::string_view text, std::string_view what);
    static quint16 PortNumber(int value, std::string_view what);

private:
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};
