/*
 * Keeps the watched part of a newest-first list in step with it by numbering the entries: Rebuild
 * sets the view and its counter from the whole list, and Added must then follow each new entry
 * once.
 */
#include "pravel/watchlist/WatchlistView.h"

void TWatchlistView::Rebuild(const TQuickStrikeEntries &list, const TWatchlist &watchlist)
{
    Clear();
    m_added = std::uint64_t(list.size());
    // Goes from the oldest, since PushFront puts each entry ahead of the one before: in a list of
    // 5, index 4 gets number 1 and index 0 gets 5.
    for (int index = list.size() - 1; index >= 0; --index) {
        const TQuickStrikeEntry &entry = list[index];
        if (watchlist.Contains(entry.Symbol)) {
            m_entries.PushFront(entry);
            m_numbers.push_front(m_added - std::uint64_t(index));
        }
    }
}

TWatchlistView::TChange TWatchlistView::Added(const TQuickStrikeEntries &list,
                                              const TWatchlist &watchlist)
{
    ++m_added;
    TChange change = Unchanged;
    // When a sixth entry comes to a list that keeps 5, this is 6 - 5 = 1, so number 1 leaves the
    // view.
    const std::uint64_t oldestKept = m_added - std::uint64_t(list.size());
    while (!m_numbers.empty() && m_numbers.back() <= oldestKept) {
        m_numbers.pop_back();
        m_entries.PopBack();
        change = OldestLeft;
    }
    if (!list.empty() && watchlist.Contains(list.front().Symbol)) {
        m_entries.PushFront(list.front());
        m_numbers.push_front(m_added);
        change = NewestJoined;
    }
    return change;
}

void TWatchlistView::Clear()
{
    m_entries.Clear();
    m_numbers.clear();
    m_added = 0;
}

TBollingerEntries WatchlistEntries(const TBollingerEntries &list, const TWatchlist &watchlist)
{
    TBollingerEntries shown;
    for (const TBollingerEntry &entry : list)
        if (watchlist.Contains(entry.Symbol))
            shown.PushBack(entry);
    return shown;
}
