/*
 * Builds JSON by appending to one growing string, with no tree of values in between. AlertJsonLine
 * writes the braces, names and separators itself and passes the received time, field keys and
 * decoded values to AppendJsonString. That repairs the encoding where needed before AppendEscaped
 * adds the backslashes, so the escaping step can rely on valid UTF-8.
 */
#include "pravel/headless/AlertJson.h"

#include "pravel/alerts/AlertWindowCatalog.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <QString>

#include <algorithm>

namespace {

bool IsPlainUtf8(std::string_view text)
{
    // A byte with its high bit set belongs to a multi-byte character or is invalid; without one
    // the text is ASCII and needs no repair.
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
        // Bytes from 0x80 up count as plain, so multi-byte characters are copied whole.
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
        // The round trip through QString puts U+FFFD in place of invalid bytes; it costs two
        // conversions, hence the ASCII check first.
        const QByteArray valid = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
        AppendEscaped(out, std::string_view(valid.constData(), std::size_t(valid.size())));
    }
    out += '"';
}

std::string AlertJsonLine(const TAlertEntry &entry, std::string_view received)
{
    std::string line;
    line.reserve(160);
    line += "{\"window\":";
    line += entry.WindowId == -1 ? "null" : std::to_string(entry.WindowId);
    line += ",\"kind\":";
    if (const TAlertWindowInfo *info = AlertWindowInfo(entry.WindowId)) {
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
    for (const TAlertField &field : entry.Fields) {
        // The first field is known by its address, so the loop must go by reference, not over
        // copies.
        if (&field != entry.Fields.data())
            line += ',';
        AppendJsonString(line, field.Key);
        line += ':';
        UrlDecodeInto(field.EncodedValue, value);
        // The symbol as the windows show it, so that a script reads the same one.
        AppendJsonString(line, field.Key == "symbol" ? CleanSymbol(value) : value);
    }
    line += "}}\n";
    return line;
}
