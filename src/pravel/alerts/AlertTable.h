#pragma once

#include "pravel/alerts/AlertEntries.h"
#include "shared/CsvWriter.h"

// The alert lists as tables for copying and export: a title row with the grids' titles, then
// one row per entry in the order the window keeps them, with the values the grids show (two
// decimals; the percent change as a plain number under its "%Chg" title).

TTableRow QuickStrikeTitles();
TTableRow QuickStrikeRow(const TQuickStrikeEntry &entry);
TTableRows QuickStrikeTable(const TQuickStrikeEntries &entries);

TTableRow BollingerTitles();
TTableRow BollingerRow(const TBollingerEntry &entry);
TTableRows BollingerTable(const TBollingerEntries &entries);

// A break window shows symbols only; its list is newest first.
TTableRow SymbolOnlyTitles();
TTableRow SymbolOnlyRow(const TQuickStrikeEntry &entry);
TTableRows SymbolOnlyTable(const TQuickStrikeEntries &entries);
