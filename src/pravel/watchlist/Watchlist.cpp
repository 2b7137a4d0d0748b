#include "pravel/watchlist/Watchlist.h"

#include "pravel/settings/DeclaredSettings.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <QByteArray>
#include <QString>

namespace {

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

TWatchlist::TWatchlist(const std::vector<std::string> &symbols)
{
    for (const std::string &symbol : symbols)
        Add(symbol);
}

TWatchlist TWatchlist::Parse(std::string_view text)
{
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark)
        text.remove_prefix(byteOrderMark.size());
    TWatchlist list;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (const std::string_view line = Trimmed(text.substr(0, end)); !line.empty())
            list.Add(std::string(line));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return list;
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
        stored += QByteArray::fromStdString(symbol).toPercentEncoding();
    }
    Settings::WatchlistSymbols.Write(settings, stored.toStdString());
}

bool TWatchlist::Contains(std::string_view symbol) const
{
    return m_index.find(symbol) != m_index.end();
}

bool TWatchlist::Add(std::string symbol)
{
    if (!IsAlertSymbol(symbol)) {
        ++m_invalid;
        return false;
    }
    if (Contains(symbol))
        return false;
    if (Full()) {
        ++m_overCap;
        return false;
    }
    m_index.insert(symbol);
    m_symbols.push_back(std::move(symbol));
    return true;
}

void TWatchlist::Append(const TWatchlist &other)
{
    for (const std::string &symbol : other.m_symbols)
        Add(symbol);
    m_overCap += other.m_overCap;
    m_invalid += other.m_invalid;
}
