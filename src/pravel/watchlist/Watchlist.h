#pragma once

#include "pravel/watchlist/WatchlistImport.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class TSettingsStore;

// The symbols the trader follows most closely. A symbol matches an alert's symbol only when the
// bytes are the same: alerts carry symbols as the server spells them, and "brk.b" is not
// "BRK.B" to a broker either.
class TWatchlist
{
public:
    // More than any trader follows, and few enough that every path (the dialog, a file, the
    // settings) stays quick: symbols past it are not taken.
    static constexpr int MaxSymbols = 10000;

    TWatchlist() = default;
    explicit TWatchlist(const std::vector<std::string> &symbols);

    // Symbols as typed or saved by an editor or a spreadsheet: entries apart by line ends (LF,
    // CR LF or CR), blanks, commas or semicolons, each taken out of a pair of double quotes
    // around it and upper-cased (letters a to z: the feed spells symbols in capitals); a leading
    // UTF-8 byte-order mark is dropped, and a first line that is a column's heading ("Symbol",
    // "Ticker") is skipped. A symbol listed twice is kept once, where it first appears. An
    // entry that is no alert symbol is refused, and so is every symbol past MaxSymbols.
    static TWatchlist Parse(std::string_view text);
    // Adds the symbols of such a text after these, and says what it took and what not.
    TWatchlistImport Import(std::string_view text);
    // One symbol a line, each line ended with LF; Parse reads it back to the same list.
    std::string ToText() const;

    static TWatchlist Read(const TSettingsStore &settings);
    // An empty list that was never saved leaves the settings as they are. Raises
    // ESettingsWriteError when the store cannot take the list.
    void Write(TSettingsStore &settings) const;

    bool Contains(std::string_view symbol) const;
    // False when the symbol is listed already, is no alert symbol (IsAlertSymbol) or the list
    // is full; the latter two count as refused.
    bool Add(std::string symbol);

    // Symbols refused since the list was made: not alert symbols, or past MaxSymbols.
    int Invalid() const { return m_invalid; }
    int OverCap() const { return m_overCap; }
    bool Full() const { return size() >= MaxSymbols; }

    bool empty() const { return m_symbols.empty(); }
    int size() const { return int(m_symbols.size()); }
    // In the order they were added.
    const std::vector<std::string> &Symbols() const { return m_symbols; }

    bool operator==(const TWatchlist &other) const { return m_symbols == other.m_symbols; }

private:
    enum TTaken
    {
        tkTaken,
        tkRepeated,
        tkNotSymbol,
        tkOverCap
    };
    TTaken Take(std::string symbol);

    struct THash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>()(text);
        }
    };

    std::vector<std::string> m_symbols;
    std::unordered_set<std::string, THash, std::equal_to<>> m_index;
    int m_invalid = 0;
    int m_overCap = 0;
};
