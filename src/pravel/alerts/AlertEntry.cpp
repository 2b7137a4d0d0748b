#include "pravel/alerts/AlertEntry.h"

#include "pravel/alerts/AlertWindowState.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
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

// Which of the fields the windows read a key is, or FieldCount. The length and a comparison with
// a text of that length, which the compiler makes a word or two compared in place, tell them
// apart.
TField KnownField(std::string_view key)
{
    const auto is = [&]<std::size_t Size>(const char(&text)[Size]) {
        return std::memcmp(key.data(), text, Size - 1) == 0;
    };
    switch (key.size()) {
    case 4:
        return is("w_id") ? fWindowId : is("last") ? fLast : is("time") ? fTime : FieldCount;
    case 6:
        return is("symbol") ? fSymbol : is("action") ? fAction : FieldCount;
    case 10:
        return is("prev_close") ? fPrevClose : FieldCount;
    case 12:
        return is("dist_from_bb") ? fDistFromBB : FieldCount;
    case 14:
        return is("sma_divergence") ? fSmaDivergence : FieldCount;
    default:
        return FieldCount;
    }
}

// What the server writes is almost always its own decoding: nothing escaped. Keys and values
// are short, and a loop reads them faster than a library search would.
bool NeedsDecoding(std::string_view encoded)
{
    return std::find(encoded.begin(), encoded.end(), '%') != encoded.end();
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
        return (ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' ||
               ch == 'E';
    });
}

// Decoding never lengthens a text and shortens it at most threefold, so a prefix of four times
// the cap decodes to more than the cap exactly when the whole field would: a huge field is
// never decoded whole. The text goes into out, whose room a field read again reuses.
void DecodePrefixInto(std::string_view encoded, std::size_t cap, std::string &out)
{
    encoded = encoded.substr(0, 4 * cap);
    if (NeedsDecoding(encoded))
        UrlDecodeInto(encoded, out);
    else
        out.assign(encoded);
}

std::string DecodedPrefix(std::string_view encoded, std::size_t cap)
{
    std::string out;
    DecodePrefixInto(encoded, cap, out);
    return out;
}

double Number(std::string_view encoded)
{
    // The server's own numbers need no decoding and no look at the user's locale.
    if (const double value = ParseAlertNumber(encoded);
        !std::isnan(value) || IsPlainNumberText(encoded))
        return value;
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
    const std::string_view windowId = Read(AlertFieldLine(text));
    WindowId = ParseWindowId(NeedsDecoding(windowId) ? UrlDecode(windowId) : windowId);
}

std::string_view TAlertEntry::Read(std::string_view fieldLine)
{
    // Where each field the windows read stands in Fields, plus one; the server sends each once,
    // so these spare nearly every key the search for an earlier place.
    std::array<std::uint32_t, FieldCount> knownPlaces{};
    std::optional<std::unordered_map<std::string_view, std::size_t>> places;
    ForEachQueryStringPair(fieldLine, [&](std::string_view key, std::string_view value) {
        // A known key holds no "%", so only the others are looked at for escapes; a key without
        // one is its own decoding, which spares nearly every key the decoder.
        TField known = KnownField(key);
        if (known == FieldCount && NeedsDecoding(key)) {
            key = m_decodedKeys.emplace_front(UrlDecode(key));
            known = KnownField(key);
        }
        if (known != FieldCount) {
            if (const std::size_t place = knownPlaces[known]) {
                Fields[place - 1].EncodedValue = value;
                return;
            }
            knownPlaces[known] = std::uint32_t(Fields.size() + 1);
        } else if (Fields.size() < TFieldList::HeldInPlace) {
            // A handful of fields is searched faster than a table; a line with more gets the
            // table, so that a hostile one cannot make the search quadratic.
            for (TAlertField &field : Fields)
                if (field.Key == key) {
                    field.EncodedValue = value;
                    return;
                }
        } else {
            if (!places) {
                places.emplace();
                for (std::size_t i = 0; i < Fields.size(); ++i)
                    places->emplace(Fields[i].Key, i);
            }
            const auto [place, added] = places->try_emplace(key, Fields.size());
            if (!added) {
                Fields[place->second].EncodedValue = value;
                return;
            }
        }
        Fields.push_back({key, value});
    });

    const auto encoded = [&](TField field) {
        const std::uint32_t place = knownPlaces[field];
        return place ? Fields[place - 1].EncodedValue : std::string_view();
    };
    // A symbol over its cap is never decoded whole.
    const std::string_view symbol = encoded(fSymbol);
    if (!NeedsDecoding(symbol) && symbol.size() <= MaxSymbolBytes && IsPrintableAscii(symbol)) {
        Symbol.assign(symbol);
    } else if (std::optional<std::string> cleaned = AlertSymbol(symbol)) {
        Symbol = std::move(*cleaned);
    } else {
        SymbolOverlong = true;
    }
    Last = Number(encoded(fLast));
    PrevClose = Number(encoded(fPrevClose));
    SmaDivergence = Number(encoded(fSmaDivergence));
    DistFromBB = Number(encoded(fDistFromBB));
    std::string_view action = encoded(fAction);
    std::string decodedAction;
    if (NeedsDecoding(action))
        action = decodedAction = DecodedPrefix(action, 64);
    Action = action == "add"      ? TAlertAction::Add
             : action == "delete" ? TAlertAction::Delete
                                  : TAlertAction::Other;
    DecodePrefixInto(encoded(fTime), MaxTimeBytes, Time);
    TimeCut = Time.size() > MaxTimeBytes;
    if (TimeCut)
        Time.resize(CutToBytes(Time, MaxTimeBytes).size());
    return encoded(fWindowId);
}
