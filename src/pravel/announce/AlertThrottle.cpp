/*
 * Collects alerts into one batch and releases it when the interval since the last release is over.
 * Add fills the batch, TimeUntilDue tells the wait, and TakeDue hands the batch over and starts
 * the next interval.
 */
#include "pravel/announce/AlertThrottle.h"

#include <algorithm>

std::string TAlertBatch::Summary() const
{
    std::string text;
    const int named = int(Symbols.size());
    const int unnamed = std::max(0, SymbolCount - named);
    for (int i = 0; i < named; ++i) {
        if (i > 0)
            text += i + 1 == named && unnamed == 0 ? " and " : ", ";
        text += Symbols[std::size_t(i)];
    }
    if (unnamed > 0)
        text += (named > 0 ? " and " : "") + std::to_string(unnamed) + " more";
    return text;
}

TAlertThrottle::TAlertThrottle(std::chrono::milliseconds interval, TMonotonicClock clock)
    : m_interval(interval), m_clock(std::move(clock))
{}

void TAlertThrottle::Add(const std::string &symbol, double last, double changePercent)
{
    ++m_batch.AlertCount;
    // Set before the check for repeats, so a symbol seen before still becomes the newest.
    m_batch.Newest = symbol;
    m_batch.NewestLast = last;
    m_batch.NewestChangePercent = changePercent;
    if (m_seen.size() >= DistinctLimit) {
        ++m_batch.SymbolCount;
        return;
    }
    if (!m_seen.insert(symbol).second)
        return;
    ++m_batch.SymbolCount;
    if (int(m_batch.Symbols.size()) < NamedSymbols)
        m_batch.Symbols.push_back(symbol);
}

std::optional<std::chrono::milliseconds> TAlertThrottle::TimeUntilDue() const
{
    using namespace std::chrono;
    if (!Pending())
        return std::nullopt;
    if (!m_lastSent)
        return milliseconds(0);
    // Rounded up: with 0.4 ms left, a wait of 0 would release the batch too early.
    const auto left = ceil<milliseconds>(*m_lastSent + m_interval - m_clock());
    return std::max(left, milliseconds(0));
}

std::optional<TAlertBatch> TAlertThrottle::TakeDue()
{
    const auto left = TimeUntilDue();
    if (!left || left->count() > 0)
        return std::nullopt;
    m_lastSent = m_clock();
    TAlertBatch batch = std::move(m_batch);
    // Moving leaves the counts in place; without this reset Pending would stay true. Drop keeps
    // m_lastSent.
    Drop();
    return batch;
}

void TAlertThrottle::Drop()
{
    m_batch = TAlertBatch();
    m_seen.clear();
}
