#include "pravel/AlertWindowState.h"

#include "pravel/FieldLimits.h"
#include "shared/UrlEncode.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

char UserDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                          : '.';
}

// Only a text with other characters than these can hold an escape or the user's own separator.
bool IsPlainNumberText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) {
        return IsDigit(ch) || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E';
    });
}

// The fields an alert window reads, found in one pass over the field line.
enum TField
{
    fSymbol,
    fLast,
    fPrevClose,
    fSmaDivergence,
    fDistFromBB,
    fAction,
    fTime,
    FieldCount
};
constexpr std::array<std::string_view, FieldCount> FieldKeys = {
    "symbol", "last", "prev_close", "sma_divergence", "dist_from_bb", "action", "time"};

// Decoding never lengthens a text and shortens it at most threefold, so a prefix of four times
// the cap decodes to more than the cap exactly when the whole field would: a huge field is
// never decoded whole.
std::string DecodedPrefix(std::string_view encoded, std::size_t cap)
{
    return UrlDecode(encoded.substr(0, 4 * cap));
}

// The cleaned symbol, or none when the field is over its cap: a cut symbol would link another.
std::optional<std::string> SymbolField(std::string_view encoded)
{
    const std::string symbol = DecodedPrefix(encoded, MaxSymbolBytes);
    if (symbol.size() > MaxSymbolBytes) {
        ReportOverlongField(FieldKeys[fSymbol], MaxSymbolBytes);
        return std::nullopt;
    }
    return CleanSymbol(symbol);
}

std::string TimeField(std::string_view encoded)
{
    std::string time = DecodedPrefix(encoded, MaxTimeBytes);
    if (time.size() > MaxTimeBytes) {
        ReportOverlongField(FieldKeys[fTime], MaxTimeBytes);
        time.resize(CutToBytes(time, MaxTimeBytes).size());
    }
    return time;
}

} // namespace

double ParseAlertNumber(std::string_view text, char userDecimalSeparator)
{
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // A price line is short; anything longer is not one of ours.
    char normal[64];
    if (text.empty() || text.size() >= sizeof normal)
        return NaN;

    std::size_t i = 0;
    std::size_t n = 0;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-')
            normal[n++] = '-';
        ++i;
    }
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
    if (i != text.size())
        return NaN;

    double value = NaN;
    const auto [end, error] = std::from_chars(normal, normal + n, value);
    if (error != std::errc() || end != normal + n || !std::isfinite(value))
        return NaN;
    return value;
}

std::string_view AlertFieldLine(std::string_view text)
{
    return SplitAt("\r\n", SplitAt("\r\n", text).second).first;
}

int AlertWindowId(std::string_view text)
{
    return ParseWindowId(QueryStringValue(AlertFieldLine(text), "w_id"));
}

int ParseWindowId(std::string_view text)
{
    std::size_t start = 0;
    if (!text.empty() && text[0] == '+')
        start = 1;
    if (start == text.size() || !(IsDigit(text[start]) || text[start] == '-'))
        return -1;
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

bool TAlertWindowState::ReceiveAlert(int WindowId, const std::string &Data)
{
    if (WindowId != m_windowNumber)
        return false;
    std::array<std::string_view, FieldCount> encoded;
    FindQueryStringValues(AlertFieldLine(Data), FieldKeys, encoded);
    // A number or an action longer than this is not one of ours whatever follows, so no more
    // of it is decoded.
    const auto text = [&](TField field) { return DecodedPrefix(encoded[field], 64); };
    const auto number = [&](TField field) {
        // The server's own numbers need no decoding and no look at the user's locale.
        if (IsPlainNumberText(encoded[field]))
            return ParseAlertNumber(encoded[field]);
        const std::string value = text(field);
        return ParseAlertNumber(value, IsPlainNumberText(value) ? '.' : UserDecimalSeparator());
    };

    if (m_windowKind == wkBollinger) {
        const std::string action = text(fAction);
        if (action != "add" && action != "delete")
            return true; // changes nothing, but the grid is still given the list
        std::optional<std::string> symbol = SymbolField(encoded[fSymbol]);
        if (!symbol)
            return false;
        const bool add = action == "add";
        const double last = add ? number(fLast) : TJournalRecord::NoNumber;
        const double prevClose = add ? number(fPrevClose) : TJournalRecord::NoNumber;
        const double distFromBB = add ? number(fDistFromBB) : TJournalRecord::NoNumber;
        if (OnAccepted)
            OnAccepted(TJournalRecord{0, JournalNowUs(), WindowId, m_windowKind, *symbol, last,
                                      prevClose, TJournalRecord::NoNumber, distFromBB,
                                      std::string(), action, Data});
        if (add)
            return m_bollingerEntries.Add(*symbol, last, prevClose, distFromBB);
        return m_bollingerEntries.Delete(*symbol);
    }

    std::optional<std::string> symbol = SymbolField(encoded[fSymbol]);
    if (!symbol)
        return false;
    TQuickStrikeEntry entry{std::move(*symbol), number(fLast), number(fPrevClose),
                            number(fSmaDivergence), TimeField(encoded[fTime])};
    if (OnAccepted)
        OnAccepted(TJournalRecord{0, JournalNowUs(), WindowId, m_windowKind, entry.Symbol,
                                  entry.Last, entry.PrevClose, entry.SmaDivergence,
                                  TJournalRecord::NoNumber, entry.Time, std::string(), Data});
    (m_windowKind == wkQuickStrike ? m_quickStrikeEntries : m_symbolOnlyEntries)
        .Add(std::move(entry));
    return true;
}

bool TAlertWindowState::ExpireBollingers()
{
    return m_windowKind == wkBollinger && m_bollingerEntries.Expire();
}

bool TAlertWindowState::ClearWindow()
{
    if (m_windowKind == wkQuickStrike)
        m_quickStrikeEntries.Clear();
    else if (m_windowKind == wkSymbolOnly)
        m_symbolOnlyEntries.Clear();
    return m_windowKind != wkBollinger;
}
