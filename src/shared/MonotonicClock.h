#pragma once

#include <chrono>
#include <ctime>
#include <functional>

// Durations are measured on the monotonic clock, so that a wall-clock jump (daylight saving, a
// clock correction) neither expires entries early nor keeps them too long.
using TMonotonicTime = std::chrono::steady_clock::time_point;
using TMonotonicClock = std::function<TMonotonicTime()>;

// The steady clock as of its last tick: a few milliseconds are nothing to lifetimes of minutes
// and pauses of seconds, and reading it costs a tenth of the exact time, which counts when it is
// read for every alert.
inline TMonotonicTime MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return TMonotonicTime(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}
