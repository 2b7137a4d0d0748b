#pragma once

#include <QtGlobal>

#include <limits>
#include <string>
#include <vector>

// Which journaled alerts a search or a replay wants. Every part left at its default lets all
// through.
struct TJournalFilter
{
    std::vector<int> Windows;
    // Bytes the cleaned symbol starts with.
    std::string SymbolPrefix;
    // Only these symbols (a watchlist), when OnlySymbols is set; an empty set then matches none.
    bool OnlySymbols = false;
    std::vector<std::string> Symbols;
    // Received at or after FromUs and before ToUs.
    qint64 FromUs = std::numeric_limits<qint64>::min();
    qint64 ToUs = std::numeric_limits<qint64>::max();
};
