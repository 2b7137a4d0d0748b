/*
 * Holds what the transports share: a count of the platform signals being handled, so that no
 * object is deleted beneath its own signal, the firing of the owner's events, and the checks on
 * ports.
 */
#include "GenericServerConnection.h"

#include <QObject>

#include <charconv>

TGenericServerConnection::TPlatformEventScope::TPlatformEventScope(std::shared_ptr<int> running)
    : m_running(std::move(running))
{
    ++*m_running;
}

TGenericServerConnection::TPlatformEventScope::~TPlatformEventScope()
{
    --*m_running;
}

void TGenericServerConnection::DisposePlatformObject(QObject *object) const
{
    // The count is above zero while a TPlatformEventScope lives, nested ones included; a plain
    // delete could then free the object whose signal is still running.
    if (*m_running > 0)
        object->deleteLater();
    else
        delete object;
}

void TGenericServerConnection::Fire(TNotifyEvent event)
{
    if (event)
        event(this);
}

void TGenericServerConnection::FireDebugMessage(const std::string &text)
{
    if (TDebugMessageEvent event = OnDebugMessage)
        event(this, text);
}

QNetworkProxy TGenericServerConnection::Socks5Proxy() const
{
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QString::fromStdString(SocksServer),
                        PortNumber(SocksPort, "SOCKS port"));
    if (!SocksUsercode.empty()) {
        proxy.setUser(QString::fromStdString(SocksUsercode));
        proxy.setPassword(QString::fromStdString(SocksPassword));
    }
    return proxy;
}

quint16 TGenericServerConnection::PortNumber(std::string_view text, std::string_view what)
{
    int value = 0;
    const char *end = text.data() + text.size();
    // from_chars takes no leading blank or plus sign: "1080x" fails because stop is short of the
    // end, a number too big for int fails through error, and "70000" parses here but is refused by
    // the range check of the overload.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw EInvalidConnectionSetting(std::string(what) + " '" + std::string(text) +
                                        "' is not a port number");
    return PortNumber(value, what);
}

quint16 TGenericServerConnection::PortNumber(int value, std::string_view what)
{
    if (value < 1 || value > 65535)
        throw EInvalidConnectionSetting(std::string(what) + " " + std::to_string(value) +
                                        " is not a port number");
    return static_cast<quint16>(value);
}
