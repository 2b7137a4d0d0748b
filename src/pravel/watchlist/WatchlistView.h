#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "pravel/watchlist/Watchlist.h"

#include <cstdint>
#include <deque>

// The entries of a window's newest-first list whose symbols are on the watchlist, in the same
// order, kept up to date alert by alert: one look at the new entry per alert instead of a pass
// over the whole list. An entry leaves the view when it leaves the list.
class TWatchlistView
{
public:
    enum TChange
    {
        Unchanged,
        OldestLeft,  // only entries at the old end left, with the list's oldest
        NewestJoined // the list's new entry is on the watchlist (old ones may have left as well)
    };

    // The view of the whole list, for a new watchlist or when the view is switched on.
    void Rebuild(const TQuickStrikeEntries &list, const TWatchlist &watchlist);
    // The list has just taken one new entry at the front, and perhaps dropped its oldest.
    TChange Added(const TQuickStrikeEntries &list, const TWatchlist &watchlist);
    void Clear();

    const TQuickStrikeEntries &Entries() const { return m_entries; }

private:
    TQuickStrikeEntries m_entries;
    // The list's entries are numbered in the order they came, so the list holds the numbers
    // above m_added - list.size(); each entry of the view keeps its number, newest first.
    std::deque<std::uint64_t> m_numbers;
    std::uint64_t m_added = 0;
};

// The entries of a Bollinger list whose symbols are on the watchlist, in the list's order.
TBollingerEntries WatchlistEntries(const TBollingerEntries &list, const TWatchlist &watchlist);
