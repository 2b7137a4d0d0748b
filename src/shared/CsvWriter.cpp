#include "shared/CsvWriter.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Invisible before a formula sign, these do not stop a spreadsheet from running it: one drops
// controls, others trim spaces, and a reader cannot see format characters.
bool IsSkippedBeforeFormula(char32_t ch)
{
    const QChar::Category category = QChar::category(ch);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           QChar::isSpace(ch);
}

bool IsFormulaSign(char32_t ch)
{
    return std::u32string_view(U"=+-@\uFF1D\uFF0B\uFF0D\uFF20").find(ch) !=
           std::u32string_view::npos;
}

bool StartsFormula(const QString &text)
{
    for (const uint ch : text.toUcs4()) {
        if (!IsSkippedBeforeFormula(ch))
            return IsFormulaSign(ch);
    }
    return false;
}

// A text cell as a spreadsheet may safely read it; numbers are written safe already. Bytes that
// are not UTF-8 are decoded to U+FFFD, so the result is valid UTF-8.
std::string Neutralised(const TTableCell &cell)
{
    if (cell.IsNumber())
        return cell.Written();
    const std::string &written = cell.Written();
    const QString text = QString::fromUtf8(written.data(), qsizetype(written.size()));
    return (StartsFormula(text) ? "'" : "") + text.toUtf8().toStdString();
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
