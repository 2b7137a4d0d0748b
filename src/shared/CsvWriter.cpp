#include "shared/CsvWriter.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

std::string ValidUtf8(const std::string &text)
{
    const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return decoded.toUtf8().toStdString();
}

bool StartsFormula(const std::string &text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string::npos;
}

// A text cell as a spreadsheet may safely read it; numbers are written safe already.
std::string Neutralised(const TTableCell &cell)
{
    if (cell.IsNumber())
        return cell.Written();
    std::string text = ValidUtf8(cell.Written());
    if (StartsFormula(text))
        text.insert(0, 1, '\'');
    return text;
}

template <typename WriteField>
std::string Joined(const TTableRows &rows, char separator, const char *lineEnd,
                   WriteField &&writeField)
{
    std::string out;
    for (const TTableRow &row : rows) {
        for (std::size_t col = 0; col < row.size(); ++col) {
            if (col > 0)
                out += separator;
            writeField(out, Neutralised(row[col]));
        }
        out += lineEnd;
    }
    return out;
}

} // namespace

TTableCell TTableCell::Number(double value, int decimals)
{
    if (std::isnan(value))
        return Text({});
    if (std::isinf(value))
        return Text(value > 0 ? "inf" : "-inf");
    // The widest double has 309 digits before the point. Unlike printf, this ignores the C
    // locale, which the application takes from the user and may make the point a comma.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, std::clamp(decimals, 0, 17));
    return TTableCell(std::string(buffer, result.ptr), true);
}

std::string CsvText(const TTableRows &rows)
{
    return Joined(rows, ',', "\r\n", [](std::string &out, const std::string &field) {
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            out += field;
            return;
        }
        out += '"';
        for (const char ch : field) {
            if (ch == '"')
                out += '"';
            out += ch;
        }
        out += '"';
    });
}

std::string TabSeparatedText(const TTableRows &rows)
{
    return Joined(rows, '\t', "\n", [](std::string &out, const std::string &field) {
        for (const char ch : field)
            out += ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch;
    });
}
