/*
 * Keeps one entry per symbol in two places that must agree: a sorted list for display and an index
 * by symbol holding the same numbers and the last refresh time. Adding and deleting look a symbol
 * up in the index, then use its stored numbers to find its place in the list. A disorder count,
 * kept up with each insertion and removal, tells whether the list is in strict order; at zero,
 * places are found by binary search, otherwise by a scan from the top.
 */
#include "BollingerList.h"

#include <cmath>

namespace {

// NaN on either side matches, so a repeat that lacks a number only refreshes the entry, and the
// number already held stays.
bool SameValue(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || a == b;
}

} // namespace

TBollingerList::TBollingerList(TMonotonicClock clock) : m_clock(std::move(clock))
{
    PRAVEL_ASSERT(m_clock);
}

bool TBollingerList::Add(const std::string &symbol, double last, double prevClose,
                         double distFromBB)
{
    const TMonotonicTime now = m_clock();
    auto found = m_index.find(symbol);
    if (found != m_index.end()) {
        TStored &stored = found->second;
        if (SameValue(stored.Last, last) && SameValue(stored.PrevClose, prevClose) &&
            SameValue(stored.DistFromBB, distFromBB)) {
            // Only the index learns the new time; the listed entry keeps the one it was inserted
            // with, so expiry has to be judged from the index.
            stored.Refreshed = now;
            return false;
        }
        // The search goes by the old numbers, so this comes before they are overwritten.
        EraseAt(PositionOf({symbol, stored.Last, stored.PrevClose, stored.DistFromBB, {}}));
        stored = {last, prevClose, distFromBB, now};
    } else {
        m_index.emplace(symbol, TStored{last, prevClose, distFromBB, now});
    }
    TBollingerEntry entry{symbol, last, prevClose, distFromBB, now};
    const int position = InsertPosition(entry);
    InsertAt(position, std::move(entry));
    return true;
}

bool TBollingerList::Delete(const std::string &symbol)
{
    auto found = m_index.find(symbol);
    if (found == m_index.end())
        return false;
    const TStored &stored = found->second;
    // The list goes first: stored refers into the index and dies with the erase below.
    EraseAt(PositionOf({symbol, stored.Last, stored.PrevClose, stored.DistFromBB, {}}));
    m_index.erase(found);
    return true;
}

bool TBollingerList::Expire()
{
    const TMonotonicTime now = m_clock();
    // An entry whose lifetime ends exactly now is already expired.
    const auto alive = [&](const TStored &stored) { return stored.Refreshed + Lifetime > now; };
    bool anyExpired = false;
    for (const auto &[symbol, stored] : m_index) {
        if (!alive(stored)) {
            anyExpired = true;
            break;
        }
    }
    if (!anyExpired)
        return false;

    std::vector<TBollingerEntry> kept;
    kept.reserve(m_entries.size());
    for (const TBollingerEntry &entry : m_entries) {
        // Used unchecked: each listed symbol has its index entry.
        auto found = m_index.find(entry.Symbol);
        if (alive(found->second))
            kept.push_back(entry);
        else
            m_index.erase(found);
    }
    m_entries = TBollingerEntries(kept);
    RecountDisorder();
    return true;
}

std::optional<TMonotonicTime> TBollingerList::ExpiresAt(const std::string &symbol) const
{
    auto found = m_index.find(symbol);
    if (found == m_index.end())
        return std::nullopt;
    return found->second.Refreshed + Lifetime;
}

int TBollingerList::PositionOf(const TBollingerEntry &stored) const
{
    if (m_disorder == 0) {
        // In strict order the first entry not sorting before the stored one is that entry itself.
        const int position = InsertPosition(stored);
        const TBollingerEntry *found = m_entries.Around(position)[1];
        if (found && found->Symbol == stored.Symbol)
            return position;
    }
    int position = 0;
    for (const TBollingerEntry &entry : m_entries) {
        if (entry.Symbol == stored.Symbol)
            return position;
        ++position;
    }
    PRAVEL_ASSERT(false); // the index and the list disagree
    return -1;
}

// Just before the first entry, counted from the top, that does not sort before the new one.
int TBollingerList::InsertPosition(const TBollingerEntry &entry) const
{
    // Binary search needs a list split cleanly by the comparison, which NaN would spoil.
    if (m_disorder == 0 && !std::isnan(entry.DistFromBB))
        return m_entries.PartitionPoint(
            [&](const TBollingerEntry &listed) { return SortsBefore(listed, entry); });
    int position = 0;
    for (const TBollingerEntry &listed : m_entries) {
        if (!SortsBefore(listed, entry))
            break;
        ++position;
    }
    return position;
}

// A neighbour pair in strict order; a missing neighbour breaks no order.
int TBollingerList::Disorder(const TBollingerEntry *first, const TBollingerEntry *second)
{
    if (!first || !second)
        return 0;
    const bool ordered = !std::isnan(first->DistFromBB) && !std::isnan(second->DistFromBB) &&
                         SortsBefore(*first, *second);
    return ordered ? 0 : 1;
}

void TBollingerList::InsertAt(int index, TBollingerEntry entry)
{
    // In a list in strict order, a non-NaN entry put at its place keeps the order strict.
    if (m_disorder != 0 || std::isnan(entry.DistFromBB)) {
        // Counts the two pairs made, less the one split, plus one for a NaN. A NaN put between two
        // ordered entries adds 1 + 1 - 0 + 1 = 3; EraseAt later takes off the same 3, back to
        // zero.
        const auto [before, at, after] = m_entries.Around(index);
        m_disorder += Disorder(before, &entry) + Disorder(&entry, at) - Disorder(before, at) +
                      (std::isnan(entry.DistFromBB) ? 1 : 0);
    }
    m_entries.Insert(index, std::move(entry));
}

void TBollingerList::EraseAt(int index)
{
    // Taking an entry out of a list in strict order leaves it in strict order.
    if (m_disorder != 0) {
        const auto [before, at, after] = m_entries.Around(index);
        m_disorder += Disorder(before, after) - Disorder(before, at) - Disorder(at, after) -
                      (std::isnan(at->DistFromBB) ? 1 : 0);
    }
    m_entries.Erase(index);
}

void TBollingerList::RecountDisorder()
{
    // Expire replaces the list whole, bypassing EraseAt's bookkeeping, so the count starts afresh.
    m_disorder = 0;
    const TBollingerEntry *previous = nullptr;
    for (const TBollingerEntry &entry : m_entries) {
        m_disorder += Disorder(previous, &entry) + (std::isnan(entry.DistFromBB) ? 1 : 0);
        previous = &entry;
    }
}
