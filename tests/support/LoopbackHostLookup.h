#pragma once

#include "shared/transport/HostLookup.h"

#include <string>
#include <vector>

// The host lookup of a test, installed for as long as it lives: it never asks the system's
// resolver. "localhost" resolves to 127.0.0.1 and ::1; every other name does not resolve. A
// test that needs a name that never resolves installs one and uses NeverResolves; Asked shows
// that the transport did look the name up.
class LoopbackHostLookup : public THostLookup
{
public:
    static constexpr char NeverResolves[] = "nosuchhost.invalid";

    LoopbackHostLookup();
    ~LoopbackHostLookup() override;

    void Lookup(const QString &name, QObject *context, TDone done) override;

    // Every name asked, in order.
    std::vector<std::string> Asked;
};
