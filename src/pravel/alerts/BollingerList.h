#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "pravel/alerts/SymbolTable.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The list of a Bollinger window: one entry per symbol, the entries furthest from the band (on
// either side) first and ties in byte order of their symbols; an entry goes two minutes after
// the last "add" of its symbol. At most MaxEntries are kept: past that the entry at the quiet
// end of the order goes.
//
// A busy window moves a row on nearly every alert. The entries therefore stay where they were
// stored, and the order is a short array of their numbers, searched by halves on a key beside
// it: a move shifts a few hundred bytes instead of entries. The list as the grid takes it
// (Entries, which a window asks for once per turn) catches up when asked: the moves since the
// last time are made in it one by one when they are few, and it is made anew when they are
// many.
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

    // The same list until the next change, so that a copy handed to a grid stays shared.
    const TBollingerEntries &Entries() const;

    // When the symbol's current lifetime ends; none when it is not listed.
    std::optional<TMonotonicTime> ExpiresAt(const std::string &symbol) const;

    // X sorts before Y when |X.DistFromBB| > |Y.DistFromBB|, or the magnitudes are equal and
    // X.Symbol comes first in byte order. An entry without a usable distance (NaN) comes after
    // every number, and such entries run in byte order of their symbols: a total order, so the
    // list is always searched by halves.
    static bool SortsBefore(const TBollingerEntry &x, const TBollingerEntry &y)
    {
        return SortsBefore(SortKey(x.DistFromBB, x.Symbol), x.Symbol,
                           SortKey(y.DistFromBB, y.Symbol), y.Symbol);
    }

private:
    using TSlotNumber = std::uint16_t;
    static_assert(MaxEntries < 65535);

    struct TSlot
    {
        TBollingerEntry Entry;
        TMonotonicTime Refreshed; // the last "add", which restarts the lifetime
    };

    // What the order compares first, beside the entries so that a search reads little else:
    // the magnitude of the distance, which sorts the list from the largest down (a missing
    // distance is below every magnitude), and the symbol's first eight bytes as one number that
    // orders as the bytes do. Only symbols that share all eight are compared as texts.
    struct TSortKey
    {
        double Magnitude;
        std::uint64_t SymbolHead;
    };
    static TSortKey SortKey(double distFromBB, const std::string &symbol);
    static bool SortsBefore(const TSortKey &xKey, const std::string &xSymbol, const TSortKey &yKey,
                            const std::string &ySymbol)
    {
        // Without jumps but for the rare symbols that share their first eight bytes: the order
        // search cannot foresee the outcome.
        const bool sameMagnitude = xKey.Magnitude == yKey.Magnitude;
        const bool sameHead = xKey.SymbolHead == yKey.SymbolHead;
        if (sameMagnitude & sameHead) [[unlikely]]
            return xSymbol < ySymbol;
        return (xKey.Magnitude > yKey.Magnitude) |
               (sameMagnitude & (xKey.SymbolHead < yKey.SymbolHead));
    }

    // Where the entry with this key and symbol stands or would stand in the order.
    std::size_t OrderPlace(const TSortKey &key, const std::string &symbol) const;
    void Unlist(TSlotNumber slot);
    // A row that left the order at Place, or that entered it there with the slot's entry.
    struct TMove
    {
        bool Entered;
        TSlotNumber Slot;
        int Place;
    };
    void Moved(TMove move);

    TMonotonicClock m_clock;
    std::vector<TSlot> m_slots;
    // The sort key of each slot's entry.
    std::vector<TSortKey> m_keys;
    std::vector<TSlotNumber> m_freeSlots;
    // Slot numbers, in list order.
    std::vector<TSlotNumber> m_order;
    TSymbolTable<TSlotNumber> m_index;

    // The list as Entries last gave it, and the moves of the order since, in turn; none when
    // the list is to be made anew.
    mutable TBollingerEntries m_shown;
    mutable std::vector<TMove> m_movesSinceShown;
    mutable bool m_remakeShown = false;
};
