#pragma once

// Why a conversation with the alert server ended, or never began, without us ending it. The
// transport names what it saw and the conversation adds what only it can see; the words for
// the user are made from this alone, in the feed's health.
enum class TConnectionFailure
{
    None,
    // Nobody took the connection: nothing listening, or the network said no.
    Refused,
    DnsError,
    // The proxy could not be reached, refused the connection or could not reach the server.
    ProxyRefused,
    // The proxy wanted credentials we did not have, or turned down the ones we gave.
    ProxyAuthentication,
    // The conversation stood and the server (or the way to it) ended it.
    ClosedByServer,
    // What the server sent could not be decoded.
    InvalidData,
    // The tunnel's first answer was a refusal or could not be read; the detail says which.
    TunnelRefused,
    // A setting the transport cannot use; the detail says which.
    InvalidSetting,
    // The conversation never started a transport.
    Other
};
