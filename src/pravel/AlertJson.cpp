#include "pravel/AlertJson.h"

#include "pravel/AlertWindowCatalog.h"
#include "pravel/FieldLimits.h"
#include "shared/UrlEncode.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

bool IsPlainUtf8(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
}

bool NeedsEscape(char ch)
{
    const auto code = static_cast<unsigned char>(ch);
    return ch == '"' || ch == '\\' || code < 0x20 || code == 0x7f;
}

void AppendEscaped(std::string &out, std::string_view utf8)
{
    static constexpr char Hex[] = "0123456789abcdef";
    while (!utf8.empty()) {
        // Runs of plain characters go in one piece.
        std::size_t plain = 0;
        while (plain < utf8.size() && !NeedsEscape(utf8[plain]))
            ++plain;
        out.append(utf8.data(), plain);
        utf8.remove_prefix(plain);
        if (utf8.empty())
            break;
        const char ch = utf8.front();
        utf8.remove_prefix(1);
        const auto code = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            out += "\\u00";
            out += Hex[code >> 4];
            out += Hex[code & 15];
        }
    }
}

} // namespace

void AppendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    if (IsPlainUtf8(text)) {
        AppendEscaped(out, text);
    } else {
        const QByteArray valid = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
        AppendEscaped(out, std::string_view(valid.constData(), std::size_t(valid.size())));
    }
    out += '"';
}

std::string AlertJsonLine(int WindowId, std::string_view data, std::string_view received)
{
    const auto pairs = EncodedQueryStringPairs(AlertFieldLine(data));
    // Keys compare decoded; nearly every key has no "%" and is its own decoding.
    std::vector<std::string> decodedKeys(pairs.size());
    std::vector<std::string_view> keys(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        keys[i] = pairs[i].first;
        if (keys[i].find('%') != std::string_view::npos) {
            UrlDecodeInto(keys[i], decodedKeys[i]);
            keys[i] = decodedKeys[i];
        }
    }
    // A repeated key: the last value in the first place. An alert has a handful of fields, which
    // a scan finds faster than a table; a line with many gets the table.
    const bool scan = pairs.size() <= 16;
    std::unordered_map<std::string_view, std::size_t> places;
    std::vector<std::size_t> order;                 // the pair of each output field's key
    std::vector<std::size_t> valueOf(pairs.size()); // by output field: the pair of its value
    order.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::size_t place = order.size();
        if (scan) {
            for (std::size_t j = 0; j < order.size(); ++j)
                if (keys[order[j]] == keys[i])
                    place = j;
        } else {
            place = places.try_emplace(keys[i], order.size()).first->second;
        }
        if (place == order.size())
            order.push_back(i);
        valueOf[place] = i;
    }

    std::string line;
    line.reserve(96 + 2 * data.size());
    line += "{\"window\":";
    line += WindowId == -1 ? "null" : std::to_string(WindowId);
    line += ",\"kind\":";
    if (const TAlertWindowInfo *info = AlertWindowInfo(WindowId)) {
        line += '"';
        line += AlertWindowKindName(info->Kind);
        line += '"';
    } else {
        line += "null";
    }
    line += ",\"received\":";
    AppendJsonString(line, received);
    line += ",\"fields\":{";
    thread_local std::string value;
    for (std::size_t field = 0; field < order.size(); ++field) {
        if (field > 0)
            line += ',';
        AppendJsonString(line, keys[order[field]]);
        line += ':';
        UrlDecodeInto(pairs[valueOf[field]].second, value);
        // The symbol as the windows show it, so that a script reads the same one.
        AppendJsonString(line, keys[order[field]] == "symbol" ? CleanSymbol(value) : value);
    }
    line += "}}\n";
    return line;
}
