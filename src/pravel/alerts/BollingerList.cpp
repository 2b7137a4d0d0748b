#include "pravel/alerts/BollingerList.h"

#include <algorithm>
#include <cmath>

namespace {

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
    if (const TSlotNumber *listed = m_index.Find(symbol)) {
        const TSlotNumber slot = *listed;
        TSlot &stored = m_slots[slot];
        if (SameValue(stored.Entry.Last, last) && SameValue(stored.Entry.PrevClose, prevClose) &&
            SameValue(stored.Entry.DistFromBB, distFromBB)) {
            stored.Refreshed = now;
            return false;
        }
        stored.Entry.Last = last;
        stored.Entry.PrevClose = prevClose;
        stored.Entry.DistFromBB = distFromBB;
        stored.Entry.Time = stored.Refreshed = now;
        const TSortKey key = SortKey(distFromBB, symbol);
        const std::size_t from = OrderPlace(m_keys[slot], symbol);
        // Searched with the row still at its old place, where it counts when it sorts before
        // its new key; the row then moves there, shifting only the rows in between.
        std::size_t to = OrderPlace(key, symbol);
        const auto order = m_order.begin();
        if (to > from) {
            --to;
            std::rotate(order + std::ptrdiff_t(from), order + std::ptrdiff_t(from) + 1,
                        order + std::ptrdiff_t(to) + 1);
        } else {
            std::rotate(order + std::ptrdiff_t(to), order + std::ptrdiff_t(from),
                        order + std::ptrdiff_t(from) + 1);
        }
        m_keys[slot] = key;
        Moved({false, slot, int(from)});
        Moved({true, slot, int(to)});
        return true;
    }
    TSlotNumber slot;
    if (m_freeSlots.empty()) {
        slot = TSlotNumber(m_slots.size());
        m_slots.push_back({{symbol, last, prevClose, distFromBB, now}, now});
        m_keys.push_back({});
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        m_slots[slot] = {{symbol, last, prevClose, distFromBB, now}, now};
    }
    m_index.Put(symbol, slot);
    m_keys[slot] = SortKey(distFromBB, symbol);
    const std::size_t place = OrderPlace(m_keys[slot], symbol);
    m_order.insert(m_order.begin() + std::ptrdiff_t(place), slot);
    Moved({true, slot, int(place)});
    // Only a new symbol can overflow the list; when it is itself the quietest, nothing changed.
    if (m_order.size() > std::size_t(MaxEntries)) {
        const TSlotNumber quietest = m_order.back();
        m_order.pop_back();
        Moved({false, quietest, int(m_order.size())});
        Unlist(quietest);
        return place < std::size_t(MaxEntries);
    }
    return true;
}

bool TBollingerList::Delete(const std::string &symbol)
{
    const TSlotNumber *listed = m_index.Find(symbol);
    if (!listed)
        return false;
    const TSlotNumber slot = *listed;
    const std::size_t place = OrderPlace(m_keys[slot], symbol);
    m_order.erase(m_order.begin() + std::ptrdiff_t(place));
    Moved({false, slot, int(place)});
    Unlist(slot);
    return true;
}

bool TBollingerList::Expire()
{
    const TMonotonicTime now = m_clock();
    const auto ended = [&](TSlotNumber slot) { return m_slots[slot].Refreshed + Lifetime <= now; };
    const auto firstEnded = std::find_if(m_order.begin(), m_order.end(), ended);
    if (firstEnded == m_order.end())
        return false;
    const auto kept = std::remove_if(firstEnded, m_order.end(), [&](TSlotNumber slot) {
        if (!ended(slot))
            return false;
        Unlist(slot);
        return true;
    });
    m_order.erase(kept, m_order.end());
    m_remakeShown = true;
    m_movesSinceShown.clear();
    return true;
}

const TBollingerEntries &TBollingerList::Entries() const
{
    if (m_remakeShown) {
        std::vector<TBollingerEntry> entries;
        entries.reserve(m_order.size());
        for (const TSlotNumber slot : m_order)
            entries.push_back(m_slots[slot].Entry);
        m_shown = TBollingerEntries(entries);
        m_remakeShown = false;
    }
    // A slot's entry is what the row it entered with shows: a later change of the entry moves
    // it again, and a slot is taken over only after its row has left.
    for (const TMove &move : m_movesSinceShown) {
        if (move.Entered)
            m_shown.Insert(move.Place, m_slots[move.Slot].Entry);
        else
            m_shown.Erase(move.Place);
    }
    m_movesSinceShown.clear();
    return m_shown;
}

void TBollingerList::Moved(TMove move)
{
    if (m_remakeShown)
        return;
    // Past this many, making the list anew costs less than the moves.
    if (m_movesSinceShown.size() >= m_order.size() / 4 + 4) {
        m_remakeShown = true;
        m_movesSinceShown.clear();
        return;
    }
    m_movesSinceShown.push_back(move);
}

std::optional<TMonotonicTime> TBollingerList::ExpiresAt(const std::string &symbol) const
{
    const TSlotNumber *slot = m_index.Find(symbol);
    if (!slot)
        return std::nullopt;
    return m_slots[*slot].Refreshed + Lifetime;
}

TBollingerList::TSortKey TBollingerList::SortKey(double distFromBB, const std::string &symbol)
{
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i)
        head = head << 8 | (i < symbol.size() ? static_cast<unsigned char>(symbol[i]) : 0u);
    return {std::isnan(distFromBB) ? -1.0 : std::fabs(distFromBB), head};
}

std::size_t TBollingerList::OrderPlace(const TSortKey &key, const std::string &symbol) const
{
    if (m_order.empty())
        return 0;
    const auto before = [&](TSlotNumber listed) {
        return SortsBefore(m_keys[listed], m_slots[listed].Entry.Symbol, key, symbol);
    };
    // By halves, the half to go on with picked without a jump: which one it is cannot be
    // foreseen, and a mispredicted jump at every step would cost more than the comparisons.
    const TSlotNumber *first = m_order.data();
    std::size_t length = m_order.size();
    while (length > 1) {
        const std::size_t half = length / 2;
        first += before(first[half - 1]) ? half : 0;
        length -= half;
    }
    return std::size_t(first - m_order.data()) + (before(*first) ? 1 : 0);
}

void TBollingerList::Unlist(TSlotNumber slot)
{
    m_index.Erase(m_slots[slot].Entry.Symbol);
    // The symbol's text stays for the next entry that takes the slot to write over.
    m_freeSlots.push_back(slot);
}
