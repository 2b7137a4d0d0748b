/*
 * Turns alert lists and journal records into rows of text and number cells. For each kind of
 * window a row function makes the cells of one entry, and the Table template puts the titles in
 * front and calls that function for each entry in list order. HistoryRow reuses the same row
 * functions and spreads their cells over one wider row that serves all kinds. Only position ties a
 * cell to its title, so the two orders must change together.
 */
#include "pravel/alerts/AlertTable.h"

#include "journal/TypedTime.h"
#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/alerts/AlertWindowState.h"

#include <initializer_list>
#include <iterator>
#include <limits>

namespace {

constexpr int Decimals = 2;

TTableCell Number(double value)
{
    return TTableCell::Number(value, Decimals);
}

TTableRow Titles(std::initializer_list<const char *> titles)
{
    TTableRow row;
    for (const char *title : titles)
        row.push_back(TTableCell::Text(title));
    return row;
}

template <typename List, typename MakeRow>
TTableRows Table(TTableRow titles, const List &entries, MakeRow &&makeRow)
{
    TTableRows rows;
    // The extra row is the title row.
    rows.reserve(std::size_t(entries.size()) + 1);
    rows.push_back(std::move(titles));
    for (const auto &entry : entries)
        rows.push_back(makeRow(entry));
    return rows;
}

} // namespace

TTableRow QuickStrikeTitles()
{
    return Titles({"Symbol", "Last", "Chg", "%Chg", "Divrg", "Time"});
}

TTableRow QuickStrikeRow(const TQuickStrikeEntry &entry)
{
    // NaN in either price makes NaN changes, which are empty cells as in the grid.
    const double change = entry.Last - entry.PrevClose;
    // A previous close of zero has no percentage, and NaN leaves the cell empty instead of showing
    // an infinite value. A NaN price passes this test and stays NaN through the arithmetic. Last
    // 10.5 after a close of 10 gives a change of 0.5 and 5 percent.
    const double percent = entry.PrevClose != 0 ? change / entry.PrevClose * 100
                                                : std::numeric_limits<double>::quiet_NaN();
    return {TTableCell::Text(entry.Symbol),
            Number(entry.Last),
            Number(change),
            Number(percent),
            Number(entry.SmaDivergence),
            TTableCell::Text(entry.Time)};
}

TTableRows QuickStrikeTable(const TQuickStrikeEntries &entries)
{
    return Table(QuickStrikeTitles(), entries, QuickStrikeRow);
}

TTableRow BollingerTitles()
{
    return Titles({"Symbol", "Last", "Chg", "BBand"});
}

TTableRow BollingerRow(const TBollingerEntry &entry)
{
    return {TTableCell::Text(entry.Symbol), Number(entry.Last),
            Number(entry.Last - entry.PrevClose), Number(entry.DistFromBB)};
}

TTableRows BollingerTable(const TBollingerEntries &entries)
{
    return Table(BollingerTitles(), entries, BollingerRow);
}

TTableRow SymbolOnlyTitles()
{
    return Titles({"Symbol"});
}

TTableRow SymbolOnlyRow(const TQuickStrikeEntry &entry)
{
    return {TTableCell::Text(entry.Symbol)};
}

TTableRows SymbolOnlyTable(const TQuickStrikeEntries &entries)
{
    return Table(SymbolOnlyTitles(), entries, SymbolOnlyRow);
}

TTableRow HistoryTitles()
{
    // HistoryRow places its cells by THistoryColumn, so a title moved here must move there too.
    return Titles({"Received", "Window", "Symbol", "Last", "Chg", "%Chg", "Divrg", "BBand", "Time",
                   "Action"});
}

TTableRow HistoryRow(const TJournalRecord &record)
{
    // Null for a number outside the catalog; the row then shows the number itself in place of a
    // caption.
    const TAlertWindowInfo *window = AlertWindowInfo(record.WindowId);
    // Every cell starts blank, so each kind below fills only the columns it has.
    TTableRow row(HistoryColumnCount, TTableCell::Text({}));
    row[hcReceived] = TTableCell::Text(ReceivedLocalText(record.ReceivedUs).toStdString());
    row[hcWindow] = TTableCell::Text(window ? window->Caption : std::to_string(record.WindowId));
    // The cells come from the window's own table row, so they read as the window's export does.
    if (record.Kind == wkBollinger) {
        // The empty last member is the entry's time, which BollingerRow does not read.
        TTableRow cells =
            BollingerRow({record.Symbol, record.Last, record.PrevClose, record.DistFromBB, {}});
        // Entry i names the column for cell i of BollingerRow, so this list must keep that row's
        // order: cells[3], the band distance, goes to hcBBand.
        const THistoryColumn columns[] = {hcSymbol, hcLast, hcChg, hcBBand};
        for (std::size_t i = 0; i < std::size(columns); ++i)
            row[columns[i]] = std::move(cells[i]);
        row[hcAction] = TTableCell::Text(record.Action);
        return row;
    }
    const TQuickStrikeEntry entry{record.Symbol, record.Last, record.PrevClose,
                                  record.SmaDivergence, record.Time};
    if (record.Kind == wkSymbolOnly) {
        row[hcSymbol] = SymbolOnlyRow(entry)[0];
        return row;
    }
    // Any kind not handled above is laid out as a quickstrike row.
    TTableRow cells = QuickStrikeRow(entry);
    // The same pairing by position, here with the six cells of QuickStrikeRow.
    const THistoryColumn columns[] = {hcSymbol, hcLast, hcChg, hcPercentChg, hcDivrg, hcTime};
    for (std::size_t i = 0; i < std::size(columns); ++i)
        row[columns[i]] = std::move(cells[i]);
    return row;
}
