#pragma once

#include "pravel/alerts/AlertEntry.h"

#include <string>
#include <string_view>

// A text as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD and control
// characters are escaped, so whatever the network sent, the result parses.
void AppendJsonString(std::string &out, std::string_view text);

// One alert as one line of JSON (newline included), for scripts:
// {"window":1,"kind":"quickstrike","received":"…","fields":{"symbol":"AAPL",…}}
// The fields are those of the alert's field line, decoded as the entry holds them (the symbol
// cleaned as the windows show it). An alert for no known window has "window" as the number it
// gave (null for -1, none) and "kind" null.
std::string AlertJsonLine(const TAlertEntry &entry, std::string_view received);
