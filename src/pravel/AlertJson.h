#pragma once

#include <string>
#include <string_view>

// A text as a JSON string, quotes included. Bytes that are not UTF-8 become U+FFFD and control
// characters are escaped, so whatever the network sent, the result parses.
void AppendJsonString(std::string &out, std::string_view text);

// One alert as one line of JSON (newline included), for scripts:
// {"window":1,"kind":"quickstrike","received":"…","fields":{"symbol":"AAPL",…}}
// The fields are those of the alert's field line, decoded (the symbol cleaned as the windows
// show it), in line order; a repeated field keeps
// its first place and its last value, as the windows read it. An alert for no known window has
// "window" as the number it gave (null for -1, none) and "kind" null.
std::string AlertJsonLine(int WindowId, std::string_view data, std::string_view received);
