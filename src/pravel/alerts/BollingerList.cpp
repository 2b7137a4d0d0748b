#include "pravel/alerts/BollingerList.h"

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
    if (TStored *stored = m_index.Find(symbol)) {
        if (SameValue(stored->Last, last) && SameValue(stored->PrevClose, prevClose) &&
            SameValue(stored->DistFromBB, distFromBB)) {
            stored->Refreshed = now;
            return false;
        }
        m_entries.Erase(PlaceOf(symbol, *stored));
        *stored = {last, prevClose, distFromBB, now};
    } else {
        m_index.Put(symbol, TStored{last, prevClose, distFromBB, now});
    }
    TBollingerEntry entry{symbol, last, prevClose, distFromBB, now};
    const TBollingerEntries::TPlace place = InsertPlace(entry);
    m_entries.Insert(place, std::move(entry));
    // Only a new symbol can overflow the list; when it is itself the quietest, nothing changed.
    if (m_entries.size() > MaxEntries) {
        m_index.Erase(m_entries.back().Symbol);
        m_entries.PopBack();
        return place.Index < MaxEntries;
    }
    return true;
}

bool TBollingerList::Delete(const std::string &symbol)
{
    const TStored *stored = m_index.Find(symbol);
    if (!stored)
        return false;
    m_entries.Erase(PlaceOf(symbol, *stored));
    m_index.Erase(symbol);
    return true;
}

bool TBollingerList::Expire()
{
    const TMonotonicTime now = m_clock();
    const auto alive = [&](const TStored &stored) { return stored.Refreshed + Lifetime > now; };
    bool anyExpired = false;
    m_index.ForEach([&](std::string_view, const TStored &stored) {
        anyExpired = anyExpired || !alive(stored);
    });
    if (!anyExpired)
        return false;

    std::vector<TBollingerEntry> kept;
    kept.reserve(m_entries.size());
    for (const TBollingerEntry &entry : m_entries) {
        if (alive(*m_index.Find(entry.Symbol)))
            kept.push_back(entry);
        else
            m_index.Erase(entry.Symbol);
    }
    m_entries = TBollingerEntries(kept);
    return true;
}

std::optional<TMonotonicTime> TBollingerList::ExpiresAt(const std::string &symbol) const
{
    const TStored *stored = m_index.Find(symbol);
    if (!stored)
        return std::nullopt;
    return stored->Refreshed + Lifetime;
}

TBollingerEntries::TPlace TBollingerList::PlaceOf(const std::string &symbol,
                                                  const TStored &stored) const
{
    const TBollingerEntries::TPlace place =
        InsertPlace({symbol, stored.Last, stored.PrevClose, stored.DistFromBB, {}});
    const TBollingerEntry *found = m_entries.At(place);
    PRAVEL_ASSERT(found && found->Symbol == symbol); // the index and the list disagree
    return place;
}

// Just before the first entry that does not sort before the new one.
TBollingerEntries::TPlace TBollingerList::InsertPlace(const TBollingerEntry &entry) const
{
    return m_entries.PartitionPlace(
        [&](const TBollingerEntry &listed) { return SortsBefore(listed, entry); });
}
