#include "AlertJson.h"

#include "AlertWindowCatalog.h"
#include "UrlEncode.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

bool IsPlainUtf8(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char ch) { return (ch & 0x80) == 0; });
}

void AppendEscaped(std::string &out, std::string_view utf8)
{
    static constexpr char Hex[] = "0123456789abcdef";
    for (const char ch : utf8) {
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
        } else if (code < 0x20 || code == 0x7f) {
            out += "\\u00";
            out += Hex[code >> 4];
            out += Hex[code & 15];
        } else {
            out += ch;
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
    // A repeated key: the last value in the first place. An alert has a handful of fields, which
    // a scan finds faster than a table; a line with many gets the table.
    std::vector<std::pair<std::string, std::string>> all = QueryStringPairs(AlertFieldLine(data));
    const bool scan = all.size() <= 16;
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(all.size());
    std::unordered_map<std::string, std::size_t> places;
    for (auto &pair : all) {
        std::size_t place = pairs.size();
        if (scan) {
            for (std::size_t j = 0; j < pairs.size(); ++j)
                if (pairs[j].first == pair.first)
                    place = j;
        } else {
            place = places.try_emplace(pair.first, pairs.size()).first->second;
        }
        if (place == pairs.size())
            pairs.push_back(std::move(pair));
        else
            pairs[place].second = std::move(pair.second);
    }

    std::string line = "{\"window\":";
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
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendJsonString(line, pairs[i].first);
        line += ':';
        AppendJsonString(line, pairs[i].second);
    }
    line += "}}\n";
    return line;
}
