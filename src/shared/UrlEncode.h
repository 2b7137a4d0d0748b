#pragma once

#include <string>
#include <string_view>

class tHashTable;

// Cuts Text at the first occurrence of Separator: Left is what comes before it, Right what comes
// after it. Without an occurrence Left is all of Text and Right is empty. Text may be a view of
// Left or Right.
void SplitAt(std::string_view separator, std::string_view text, std::string &left,
             std::string &right);

// The value of one hexadecimal digit, either case; only meaningful for such digits.
int HexDigitValue(char ch);

// Undoes percent-encoding in one pass. A "%" without two hexadecimal digits after it stays as
// it is, and "+" stays a plus sign. Never fails.
std::string UrlDecode(std::string_view text);

// Puts every "key=value" pair of an "&"-joined line into the table, both sides percent-decoded
// after the split, so that an encoded "&" or "=" stays part of its key or value. Pairs without
// "=" are skipped; a repeated key keeps its last value.
void ParseQueryString(std::string_view line, tHashTable &table);
