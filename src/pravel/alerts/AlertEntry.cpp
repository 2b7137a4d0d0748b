#include "pravel/alerts/AlertEntry.h"

#include "pravel/alerts/AlertWindowState.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

// The fields the windows read.
enum TField
{
    fWindowId,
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
    "w_id", "symbol", "last", "prev_close", "sma_divergence", "dist_from_bb", "action", "time"};

// An alert has a handful of fields, which a scan finds faster than a table; a line with more
// than this gets the table, so that a hostile one cannot make the scan quadratic.
constexpr std::size_t ScannedFields = 16;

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
        return (ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' ||
               ch == 'E';
    });
}

// Decoding never lengthens a text and shortens it at most threefold, so a prefix of four times
// the cap decodes to more than the cap exactly when the whole field would: a huge field is
// never decoded whole.
std::string DecodedPrefix(std::string_view encoded, std::size_t cap)
{
    return UrlDecode(encoded.substr(0, 4 * cap));
}

double Number(std::string_view encoded)
{
    // The server's own numbers need no decoding and no look at the user's locale.
    if (IsPlainNumberText(encoded))
        return ParseAlertNumber(encoded);
    // A number longer than this is not one of ours whatever follows.
    const std::string value = DecodedPrefix(encoded, 64);
    return ParseAlertNumber(value, IsPlainNumberText(value) ? '.' : UserDecimalSeparator());
}

} // namespace

std::optional<std::string> AlertSymbol(std::string_view encoded)
{
    const std::string symbol = DecodedPrefix(encoded, MaxSymbolBytes);
    if (symbol.size() > MaxSymbolBytes)
        return std::nullopt;
    return CleanSymbol(symbol);
}

TAlertEntry::TAlertEntry(int windowId, std::string_view text) : Text(text), WindowId(windowId)
{
    Read(AlertFieldLine(text));
}

TAlertEntry::TAlertEntry(std::string_view text) : Text(text), WindowId(-1)
{
    WindowId = ParseWindowId(UrlDecode(Read(AlertFieldLine(text))));
}

std::string_view TAlertEntry::Read(std::string_view fieldLine)
{
    std::unordered_map<std::string_view, std::size_t> places;
    Fields.reserve(ScannedFields);
    ForEachQueryStringPair(fieldLine, [&](std::string_view key, std::string_view value) {
        // A key without "%" is its own decoding, which spares nearly every key the decoder.
        if (key.find('%') != std::string_view::npos)
            key = m_decodedKeys.emplace_front(UrlDecode(key));
        if (Fields.size() < ScannedFields) {
            for (TAlertField &field : Fields)
                if (field.Key == key) {
                    field.EncodedValue = value;
                    return;
                }
        } else {
            if (places.empty())
                for (std::size_t i = 0; i < Fields.size(); ++i)
                    places.emplace(Fields[i].Key, i);
            const auto [place, added] = places.try_emplace(key, Fields.size());
            if (!added) {
                Fields[place->second].EncodedValue = value;
                return;
            }
        }
        Fields.push_back({key, value});
    });

    std::array<std::string_view, FieldCount> encoded;
    for (const TAlertField &field : Fields) {
        // Length and first character tell the keys nearly apart before any comparison.
        const auto known =
            std::find_if(FieldKeys.begin(), FieldKeys.end(), [&](std::string_view k) {
                return k.size() == field.Key.size() && k[0] == field.Key[0] && k == field.Key;
            });
        if (known != FieldKeys.end())
            encoded[std::size_t(known - FieldKeys.begin())] = field.EncodedValue;
    }

    // A symbol over its cap is never decoded whole.
    std::optional<std::string> symbol = AlertSymbol(encoded[fSymbol]);
    SymbolOverlong = !symbol;
    if (symbol)
        Symbol = std::move(*symbol);
    Last = Number(encoded[fLast]);
    PrevClose = Number(encoded[fPrevClose]);
    SmaDivergence = Number(encoded[fSmaDivergence]);
    DistFromBB = Number(encoded[fDistFromBB]);
    const std::string action = DecodedPrefix(encoded[fAction], 64);
    Action = action == "add"      ? TAlertAction::Add
             : action == "delete" ? TAlertAction::Delete
                                  : TAlertAction::Other;
    Time = DecodedPrefix(encoded[fTime], MaxTimeBytes);
    TimeCut = Time.size() > MaxTimeBytes;
    if (TimeCut)
        Time.resize(CutToBytes(Time, MaxTimeBytes).size());
    return encoded[fWindowId];
}
