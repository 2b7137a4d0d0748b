#pragma once

#include "journal/JournalRecord.h"
#include "pravel/alerts/AlertEntry.h"
#include "pravel/alerts/BollingerList.h"
#include "pravel/alerts/NewestFirstList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum TAlertWindowKind
{
    wkQuickStrike = 0,
    wkBollinger = 1,
    wkSymbolOnly = 2
};

// A decimal number as the alert fields carry it: optional sign, digits with an optional fraction
// and an optional exponent. The point is always accepted, because the server writes it whatever
// the user's locale; the user's own decimal separator is accepted as well. Anything else,
// including the empty text of an absent field, is NaN.
double ParseAlertNumber(std::string_view text, char userDecimalSeparator = '.');

// A decimal integer with an optional sign that fits 32 bits; anything else is -1.
int ParseWindowId(std::string_view text);

// The field line of an alert text: the line after the category line, up to the next CR LF.
std::string_view AlertFieldLine(std::string_view text);

// The number of the window an alert text names in its "w_id" field; -1 when it names none.
int AlertWindowId(std::string_view text);

// What one alert window keeps: its number, its kind and its list, with the rules by which each
// alert changes the list. The window's widget only hands the list to its grid when a call
// here says the list changed.
class TAlertWindowState
{
public:
    explicit TAlertWindowState(TMonotonicClock clock = MonotonicNow);

    void Setup(int windowNumber, TAlertWindowKind kind);

    int WindowNumber() const { return m_windowNumber; }
    TAlertWindowKind WindowKind() const { return m_windowKind; }

    // Takes one alert; one for another window changes nothing. True when the window's list must
    // be handed to the grid again.
    bool ReceiveAlert(const TAlertEntry &entry);
    // The same, reading the alert text.
    bool ReceiveAlert(std::string_view data) { return ReceiveAlert(TAlertEntry(data)); }

    // True when Bollinger entries expired.
    bool ExpireBollingers();

    // Empties a quickstrike or symbol-only list; true when there is such a list.
    bool ClearWindow();

    // Called with every alert the window takes into its list (or, in a Bollinger window, takes
    // out of it), as the journal keeps it; unset, nothing is made for it.
    std::function<void(TJournalRecord &&)> OnAccepted;

    const TQuickStrikeEntries &QuickStrikeEntries() const { return m_quickStrikeEntries.Entries(); }
    const TBollingerList &BollingerEntries() const { return m_bollingerEntries; }
    const TQuickStrikeEntries &SymbolOnlyEntries() const { return m_symbolOnlyEntries.Entries(); }

private:
    void Accepted(const TAlertEntry &entry) const;

    // Window numbers start at 1, so an alert without a usable "w_id" (-1) matches no window,
    // not even one that was never set up.
    int m_windowNumber = 0;
    TNewestFirstList m_quickStrikeEntries;
    TBollingerList m_bollingerEntries;
    TNewestFirstList m_symbolOnlyEntries;
    TAlertWindowKind m_windowKind = wkQuickStrike;
};
