/*
 * Parses the pieces of an alert text and keeps the list of one alert window. The parsing functions
 * accept a text whole or not at all, answering with NaN, -1 or an empty view instead of a partial
 * result. TAlertWindowState takes entries that are already read, passes over those for other
 * windows, hands accepted ones to OnAccepted and then changes the list that its kind selects.
 * Setup gives the number and kind on which all of this depends, so it comes before the first
 * alert.
 */
#include "pravel/alerts/AlertWindowState.h"

#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Unlike std::isdigit, this ignores the locale and takes negative char values.
bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> ExactPowersOfTen = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A price as the server writes it ("-12.34") is its digits as an integer over a power of ten.
// While both are exact doubles, the one correctly rounded division gives the very value that
// from_chars would, without its general machinery. False for any other form.
bool ReadExactQuotient(std::string_view text, char userDecimalSeparator, double &value)
{
    // Reads text[0] unchecked, so the caller must have ruled out an empty text.
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (IsDigit(ch)) {
            // A long run of digits may wrap this unsigned value, but such a text has more than 15
            // digits and is refused below.
            mantissa = mantissa * 10 + std::uint64_t(ch - '0');
            ++digits;
            fractionDigits += point ? 1 : 0;
        } else if (!point && (ch == '.' || ch == userDecimalSeparator)) {
            point = true;
        } else {
            return false;
        }
    }
    // Fifteen digits stay below 2^53.
    if (digits == 0 || digits > 15)
        return false;
    // "-12.34" arrives as mantissa 1234 with 2 fraction digits: 1234 / 100 is 12.34, negated next.
    // At most 15 fraction digits get here, well inside the table.
    value = double(mantissa) / ExactPowersOfTen[fractionDigits];
    if (text[0] == '-')
        value = -value;
    return true;
}

} // namespace

// Tries the quick division first. Any other form is checked piece by piece and copied into normal
// in the one spelling from_chars accepts, with "." as the separator and no leading "+".
double ParseAlertNumber(std::string_view text, char userDecimalSeparator)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // A price line is short; anything longer is not one of ours.
    char normal[64];
    // Each character adds at most one to normal, so this limit also keeps the copy within the
    // buffer.
    if (text.empty() || text.size() >= sizeof normal)
        return NaN;

    double value = NaN;
    if (ReadExactQuotient(text, userDecimalSeparator, value))
        return value;

    std::size_t i = 0;
    std::size_t n = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-')
            normal[n++] = '-';
        ++i;
    }
    // Counts digits on both sides of the separator, so "5." and ".5" pass but "." alone does not.
    int mantissaDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
        normal[n++] = text[i];
    if (i < text.size() && (text[i] == '.' || text[i] == userDecimalSeparator)) {
        normal[n++] = '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
            normal[n++] = text[i];
    }
    if (mantissaDigits == 0)
        return NaN;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        normal[n++] = 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            normal[n++] = text[i++];
        int exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits)
            normal[n++] = text[i];
        if (exponentDigits == 0)
            return NaN;
    }
    // Anything left over, as in "12abc", refuses the whole text.
    if (i != text.size())
        return NaN;

    const auto [end, error] = std::from_chars(normal, normal + n, value);
    // An exponent out of range, as in "1e999", ends here as NaN.
    if (error != std::errc() || end != normal + n || !std::isfinite(value))
        return NaN;
    return value;
}

// The field line is the second line: "x\r\nw_id=3\r\n" gives "w_id=3". The closing CR LF may be
// absent, but without a first one there is no field line. The result points into text and lives no
// longer than it does.
std::string_view AlertFieldLine(std::string_view text)
{
    const char *const start = text.data();
    const char *const end = start + text.size();
    // Where the first CR LF at or after at begins, or end.
    const auto lineBreak = [&](const char *at) {
        for (;; ++at) {
            at = FindFirstOf(start, at, end, '\r', '\r');
            // The length test keeps at[1] inside the text when a CR is its last byte. A CR without
            // LF is no line break, so the search goes on behind it.
            if (at == end || (end - at > 1 && at[1] == '\n'))
                return at;
        }
    };
    const char *const categoryEnd = lineBreak(start);
    if (categoryEnd == end)
        return {};
    const char *const fieldLine = categoryEnd + 2;
    return {fieldLine, std::size_t(lineBreak(fieldLine) - fieldLine)};
}

int AlertWindowId(std::string_view text)
{
    return ParseWindowId(QueryStringValue(AlertFieldLine(text), "w_id"));
}

// Gives 5 for "+5" and -5 for "-5", but -1 for "5x", an empty text or a number too large for int.
// A text of "-1" therefore looks the same as a failure.
int ParseWindowId(std::string_view text)
{
    std::size_t start = 0;
    if (!text.empty() && text[0] == '+')
        start = 1;
    if (start == text.size() || !(IsDigit(text[start]) || text[start] == '-'))
        return -1;
    // With the plus skipped, from_chars would accept the rest as a negative number.
    if (text[start] == '-' && start == 1)
        return -1; // "+-1"
    int value = -1;
    const auto [end, error] =
        std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return -1;
    return value;
}

TAlertWindowState::TAlertWindowState(TMonotonicClock clock) : m_bollingerEntries(std::move(clock))
{}

void TAlertWindowState::Setup(int windowNumber, TAlertWindowKind kind)
{
    m_windowNumber = windowNumber;
    m_windowKind = kind;
}

// The result tells whether the grid is to be given the list, not whether the alert was valid.
bool TAlertWindowState::ReceiveAlert(const TAlertEntry &entry)
{
    if (entry.WindowId != m_windowNumber)
        return false;
    if (m_windowKind == wkBollinger && entry.Action == TAlertAction::Other)
        return true; // changes nothing, but the grid is still given the list
    // Tested before OnAccepted, so a refused alert is never handed on.
    if (entry.SymbolOverlong) {
        ReportOverlongField("symbol", MaxSymbolBytes);
        return false;
    }
    // Runs before the list changes and whatever the change returns, so a delete is handed on even
    // if its symbol is not listed. The test also guards Accepted, which calls OnAccepted
    // unconditionally.
    if (OnAccepted)
        Accepted(entry);
    if (m_windowKind == wkBollinger) {
        if (entry.Action == TAlertAction::Add)
            return m_bollingerEntries.Add(entry.Symbol, entry.Last, entry.PrevClose,
                                          entry.DistFromBB);
        return m_bollingerEntries.Delete(entry.Symbol);
    }
    // An overlong time is reported but the alert is kept with the cut text, whereas an overlong
    // symbol refuses it.
    if (entry.TimeCut)
        ReportOverlongField("time", MaxTimeBytes);
    (m_windowKind == wkQuickStrike ? m_quickStrikeEntries : m_symbolOnlyEntries)
        .Add({entry.Symbol, entry.Last, entry.PrevClose, entry.SmaDivergence, entry.Time});
    return true;
}

void TAlertWindowState::Accepted(const TAlertEntry &entry) const
{
    constexpr double None = TJournalRecord::NoNumber;
    const bool bollinger = m_windowKind == wkBollinger;
    const bool add = entry.Action == TAlertAction::Add;
    // Only what the window's kind uses is filled in: a Bollinger add has both prices and the band
    // distance, a Bollinger delete has no numbers at all. The text is copied because the entry
    // only views it.
    OnAccepted(TJournalRecord{
        0, JournalNowUs(), entry.WindowId, m_windowKind, entry.Symbol,
        bollinger && !add ? None : entry.Last, bollinger && !add ? None : entry.PrevClose,
        bollinger ? None : entry.SmaDivergence, bollinger && add ? entry.DistFromBB : None,
        bollinger ? std::string() : entry.Time,
        bollinger ? (add ? "add" : "delete") : std::string(), std::string(entry.Text)});
}

bool TAlertWindowState::ExpireBollingers()
{
    // Other kinds stop at the first test, so their entries never expire.
    return m_windowKind == wkBollinger && m_bollingerEntries.Expire();
}

bool TAlertWindowState::ClearWindow()
{
    if (m_windowKind == wkQuickStrike)
        m_quickStrikeEntries.Clear();
    else if (m_windowKind == wkSymbolOnly)
        m_symbolOnlyEntries.Clear();
    // A Bollinger list is left as it is and gives false; the other kinds give true even if the
    // list was already empty.
    return m_windowKind != wkBollinger;
}
