#pragma once

#include "pravel/alerts/AlertEntries.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The alerts gathered for one announcement: the first few distinct symbols in the order they
// came, and how many distinct symbols and alerts there were in all.
struct TAlertBatch
{
    std::vector<std::string> Symbols;
    int SymbolCount = 0;
    int AlertCount = 0;
    // The newest alert: its symbol, and its price and change in percent where its window shows
    // them (NaN where not).
    std::string Newest;
    double NewestLast = std::numeric_limits<double>::quiet_NaN();
    double NewestChangePercent = std::numeric_limits<double>::quiet_NaN();

    // "PYPL", "PYPL and MCD", "PYPL, MCD and KO", "PYPL, MCD and 3 more".
    std::string Summary() const;
};

// Lets at most one announcement (a sound, a notification) through per interval. The first alert
// after a quiet interval goes at once; the alerts that follow within the interval are gathered
// and go together when it ends, so a burst of a thousand makes two announcements, not a thousand.
class TAlertThrottle
{
public:
    // Symbols named in a summary, each whole as its window shows it (a cut one would name
    // another symbol); the rest are counted.
    static constexpr int NamedSymbols = 3;

    explicit TAlertThrottle(std::chrono::milliseconds interval,
                            TMonotonicClock clock = MonotonicNow);

    std::chrono::milliseconds Interval() const { return m_interval; }
    void SetInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    void Add(const std::string &symbol, double last = std::numeric_limits<double>::quiet_NaN(),
             double changePercent = std::numeric_limits<double>::quiet_NaN());
    bool Pending() const { return m_batch.AlertCount > 0; }
    // How long until the gathered alerts may go (zero: now); nothing when none are gathered.
    std::optional<std::chrono::milliseconds> TimeUntilDue() const;
    // The gathered alerts, when they may go now; taking them starts a new interval.
    std::optional<TAlertBatch> TakeDue();
    // Forgets the gathered alerts (the announcement was switched off).
    void Drop();

private:
    // Distinct symbols are told apart up to this many per batch; beyond, each alert counts as one.
    static constexpr std::size_t DistinctLimit = 4096;

    std::chrono::milliseconds m_interval;
    TMonotonicClock m_clock;
    std::optional<TMonotonicTime> m_lastSent;
    TAlertBatch m_batch;
    std::unordered_set<std::string> m_seen;
};
