#pragma once

#include <algorithm>
#include <chrono>

// How long a scenario may run and how many cycles it may make; whichever ends first.
struct TSoakBudget
{
    using TClock = std::chrono::steady_clock;

    TClock::time_point Deadline;
    int MaxCycles = 0;

    bool Spent(int cycles) const { return cycles >= MaxCycles || TClock::now() >= Deadline; }

    // The budget of one of parts equal parts: an equal share of the time left among the
    // remaining parts, and of the cycles among all of them.
    TSoakBudget Share(int remaining, int parts) const
    {
        const auto left = std::max(Deadline - TClock::now(), TClock::duration::zero());
        return {TClock::now() + left / std::max(remaining, 1),
                std::max(1, MaxCycles / std::max(parts, 1))};
    }
};
