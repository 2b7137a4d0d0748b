#pragma once

#include <string>
#include <vector>

// One cell of a table written out for other programs: a text, or a number with a fixed count
// of decimals.
class TTableCell
{
public:
    static TTableCell Text(std::string text) { return TTableCell(std::move(text), false); }
    // A NaN is an empty cell, as a grid leaves it; an infinity is written as a text.
    static TTableCell Number(double value, int decimals);

    const std::string &Written() const { return m_written; }
    bool IsNumber() const { return m_number; }

private:
    TTableCell(std::string written, bool number) : m_written(std::move(written)), m_number(number)
    {}

    std::string m_written;
    bool m_number;
};

using TTableRow = std::vector<TTableCell>;
using TTableRows = std::vector<TTableRow>;

// Texts come from the network, and a spreadsheet runs a cell that begins with "=", "+", "-" or
// "@" (or their full-width forms) as a formula, even behind controls, spaces of any kind or
// invisible format characters, which it drops or trims; such a text gets a leading apostrophe,
// which spreadsheets show as it is. Numbers are written by the writer itself in plain form
// ("-0.50", the point as decimal separator, no thousands separators), so they stay numbers in
// the spreadsheet and can never carry a formula. Bytes that are not UTF-8 become U+FFFD, as the
// grids show them, so the output is always valid UTF-8.

// RFC 4180: fields separated by commas, every record ended by CR LF, a field that holds a comma,
// a double quote, CR or LF enclosed in double quotes with its double quotes doubled.
std::string CsvText(const TTableRows &rows);

// Tab-separated lines ended by LF, as spreadsheets and editors take them from the clipboard. The
// format has no quoting, so a tab, CR or LF inside a text becomes a space.
std::string TabSeparatedText(const TTableRows &rows);
