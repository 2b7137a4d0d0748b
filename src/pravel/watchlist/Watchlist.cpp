/*
 * Keeps a list of distinct symbols, fills it from imported text and carries it to and from the
 * settings. The constructor, Import and Read all end in Take, which alone decides whether a symbol
 * enters and keeps the ordered list and its lookup index in step. Import upper-cases what it
 * reads, while Add and Read pass symbols on with their case unchanged.
 */
#include "pravel/watchlist/Watchlist.h"

#include "pravel/alerts/FieldLimits.h"
#include "pravel/settings/DeclaredSettings.h"
#include "shared/wire/UrlEncode.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The headings a spreadsheet or a broker's export puts over a column of symbols.
constexpr std::array<std::string_view, 4> Headings = {"SYMBOL", "SYMBOLS", "TICKER", "TICKERS"};

constexpr std::string_view Separators = " \t\v\f,;";

// Bytes outside a to z pass unchanged whatever the locale, so UTF-8 sequences stay whole.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), AsciiUpper);
    return upper;
}

// Takes off one pair of quotes; a lone quote stays, and "" becomes empty, which Entries drops.
std::string_view Unquoted(std::string_view entry)
{
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
        return entry.substr(1, entry.size() - 2);
    return entry;
}

// The entries are views into the line, so its text must outlive them. AAPL,,"MSFT" gives AAPL and
// MSFT.
std::vector<std::string_view> Entries(std::string_view line)
{
    std::vector<std::string_view> entries;
    while (!line.empty()) {
        const std::size_t end = line.find_first_of(Separators);
        if (const std::string_view entry = Unquoted(line.substr(0, end)); !entry.empty())
            entries.push_back(entry);
        // Without the npos case, end + 1 would wrap to 0 and the loop would never finish.
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    }
    return entries;
}

bool IsHeading(std::string_view entry)
{
    return std::find(Headings.begin(), Headings.end(), Upper(entry)) != Headings.end();
}

} // namespace

TWatchlist::TWatchlist(const std::vector<std::string> &symbols)
{
    for (const std::string &symbol : symbols)
        Add(symbol);
}

TWatchlist TWatchlist::Parse(std::string_view text)
{
    TWatchlist list;
    list.Import(text);
    return list;
}

TWatchlistImport TWatchlist::Import(std::string_view text)
{
    // Left in place, the mark would cling to the first entry and keep a heading from being
    // recognised.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix(byteOrderMark.size());
    TWatchlistImport taken;
    bool firstLine = true;
    while (!text.empty()) {
        // A CRLF ends two lines, the second empty; it is skipped below before it can use up
        // firstLine.
        const std::size_t end = text.find_first_of("\r\n");
        const std::vector<std::string_view> entries = Entries(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (entries.empty())
            continue;
        // Only the first line with entries can be a heading, and "Symbol,Name" is then dropped
        // whole; further down, TICKER is tried as a symbol.
        if (std::exchange(firstLine, false) && IsHeading(entries.front())) {
            taken.Heading = entries.front();
            continue;
        }
        for (const std::string_view entry : entries) {
            switch (Take(Upper(entry))) {
            case tkTaken:
                ++taken.Added;
                break;
            case tkRepeated:
                ++taken.Repeated;
                break;
            case tkNotSymbol:
                // Upper keeps the byte count, so the entry's size is that of the symbol refused.
                ++(entry.size() > MaxSymbolBytes ? taken.TooLong : taken.Unreadable);
                break;
            case tkOverCap:
                ++taken.OverCap;
                break;
            }
        }
    }
    return taken;
}

std::string TWatchlist::ToText() const
{
    std::string text;
    for (const std::string &symbol : m_symbols)
        (text += symbol) += '\n';
    return text;
}

TWatchlist TWatchlist::Read(const TSettingsStore &settings)
{
    const std::string stored = Settings::WatchlistSymbols.Read(settings);
    TWatchlist list;
    std::string_view rest = stored;
    // A hand-edited value may hold any number; decoding stops where the list is full.
    while (!rest.empty() && !list.Full()) {
        const auto [encoded, after] = SplitAt(" ", rest);
        if (!encoded.empty())
            list.Add(UrlDecode(encoded));
        rest = after;
    }
    return list;
}

void TWatchlist::Write(TSettingsStore &settings) const
{
    QByteArray stored;
    for (const std::string &symbol : m_symbols) {
        if (!stored.isEmpty())
            stored += ' ';
        // Encoding turns a blank inside a symbol into %20, so Read can split at blanks.
        stored += QByteArray::fromStdString(symbol).toPercentEncoding();
    }
    // An empty list equals the default, so it adds no key to a file without one.
    Settings::WatchlistSymbols.Write(settings, stored.toStdString());
}

bool TWatchlist::Contains(std::string_view symbol) const
{
    return m_index.find(symbol) != m_index.end();
}

bool TWatchlist::Add(std::string symbol)
{
    return Take(std::move(symbol)) == tkTaken;
}

// Repetition is checked before room, so importing a full list again counts repeats, not symbols
// over the cap.
TWatchlist::TTaken TWatchlist::Take(std::string symbol)
{
    if (!IsAlertSymbol(symbol)) {
        ++m_invalid;
        return tkNotSymbol;
    }
    if (Contains(symbol))
        return tkRepeated;
    if (Full()) {
        ++m_overCap;
        return tkOverCap;
    }
    // The index copies the symbol first, because the next line moves it away.
    m_index.insert(symbol);
    m_symbols.push_back(std::move(symbol));
    return tkTaken;
}
