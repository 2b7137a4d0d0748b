#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "pravel/alerts/SymbolTable.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

// The list of a Bollinger window: one entry per symbol, the entries furthest from the band (on
// either side) first and ties in byte order of their symbols; an entry goes two minutes after
// the last "add" of its symbol. At most MaxEntries are kept: past that the entry at the quiet
// end of the order goes.
class TBollingerList
{
public:
    static constexpr std::chrono::minutes Lifetime{2};
    // The same cap as the other alert lists, so a feed of ever new symbols cannot grow it.
    static constexpr int MaxEntries = 1000;

    explicit TBollingerList(TMonotonicClock clock = MonotonicNow);

    // Adds the symbol or replaces its entry and moves it to its sorted place. An "add" that
    // repeats the stored numbers only restarts the entry's lifetime and returns false: the list
    // the grid shows is unchanged.
    bool Add(const std::string &symbol, double last, double prevClose, double distFromBB);

    // False when the symbol was not listed.
    bool Delete(const std::string &symbol);

    // Drops, in one pass and keeping the order of the rest, every entry whose lifetime ended at
    // or before now. False when none did.
    bool Expire();

    const TBollingerEntries &Entries() const { return m_entries; }

    // When the symbol's current lifetime ends; none when it is not listed.
    std::optional<TMonotonicTime> ExpiresAt(const std::string &symbol) const;

    // X sorts before Y when |X.DistFromBB| > |Y.DistFromBB|, or the magnitudes are equal and
    // X.Symbol comes first in byte order. An entry without a usable distance (NaN) comes after
    // every number, and such entries run in byte order of their symbols: a total order, so the
    // list is always searched by halves.
    static bool SortsBefore(const TBollingerEntry &x, const TBollingerEntry &y)
    {
        const bool xMissing = std::isnan(x.DistFromBB);
        const bool yMissing = std::isnan(y.DistFromBB);
        if (xMissing != yMissing)
            return yMissing;
        if (!xMissing) {
            const double mx = std::fabs(x.DistFromBB);
            const double my = std::fabs(y.DistFromBB);
            if (mx > my)
                return true;
            if (mx < my)
                return false;
        }
        return x.Symbol < y.Symbol;
    }

private:
    struct TStored
    {
        double Last;
        double PrevClose;
        double DistFromBB;
        TMonotonicTime Refreshed;
    };

    TBollingerEntries::TPlace PlaceOf(const std::string &symbol, const TStored &stored) const;
    TBollingerEntries::TPlace InsertPlace(const TBollingerEntry &entry) const;

    TMonotonicClock m_clock;
    TBollingerEntries m_entries;
    TSymbolTable<TStored> m_index;
};
