#pragma once

#include <string>

// What a text of symbols, typed or read from a file, gave a watchlist: how many symbols went in,
// and how many entries were left out and why, so that the trader is told what was taken.
struct TWatchlistImport
{
    int Added = 0;
    // The heading of the first line ("Symbol" of a spreadsheet's column), as written; empty
    // when the text had none.
    std::string Heading;
    // Listed already, or twice in the text.
    int Repeated = 0;
    // Entries that can never be an alert's symbol: longer than a symbol can be, or with
    // characters a window would not show (controls, invisible ones, bytes that are not UTF-8).
    int TooLong = 0;
    int Unreadable = 0;
    // Symbols past the list's cap.
    int OverCap = 0;

    int Skipped() const;
    // Whether the text held entries that are no symbols, or more than the list takes.
    bool Refused() const { return TooLong + Unreadable + OverCap > 0; }

    // "Added 4 symbols; skipped 2: the heading "Symbol", 1 listed already."
    std::string Message() const;
    // "1 longer than 64 bytes, 2 past the cap of 10000 symbols": the entries refused and why;
    // empty when none were.
    std::string Refusals() const;
};
