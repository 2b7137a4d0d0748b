#pragma once

#include "pravel/alerts/CopyOnWriteList.h"
#include "pravel/alerts/HistoryList.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

// Durations are measured on the monotonic clock, so that a wall-clock jump (daylight saving, a
// clock correction) neither expires entries early nor keeps them too long.
using TMonotonicTime = std::chrono::steady_clock::time_point;
using TMonotonicClock = std::function<TMonotonicTime()>;

// The steady clock as of its last tick: a few milliseconds are nothing to lifetimes of minutes
// and pauses of seconds, and reading it costs a tenth of the exact time, once per alert.
inline TMonotonicTime MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return TMonotonicTime(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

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
