#pragma once

#include "pravel/alerts/CopyOnWriteList.h"
#include "pravel/alerts/HistoryList.h"
#include "shared/MonotonicClock.h"

#include <string>

// One alert of a quickstrike or symbol-only window. A number that the alert did not carry, or
// that was not a number, is NaN.
struct TQuickStrikeEntry
{
    std::string Symbol;
    double Last;
    double PrevClose;
    double SmaDivergence;
    std::string Time; // exactly as received
};

using TQuickStrikeEntries = THistoryList<TQuickStrikeEntry>;

// The current state of one symbol in a Bollinger window.
struct TBollingerEntry
{
    std::string Symbol;
    double Last;
    double PrevClose;
    double DistFromBB;
    TMonotonicTime Time; // when the entry was last added or changed
};

using TBollingerEntries = TCopyOnWriteList<TBollingerEntry>;
