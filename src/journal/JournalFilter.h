#pragma once

#include "journal/ReceivedRange.h"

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
    TReceivedRange Received;
};
