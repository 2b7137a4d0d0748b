#pragma once

#include <string_view>

class THashTable;

// Puts every "key=value" pair of an "&"-joined line into the table, both sides percent-decoded
// after the split, so that an encoded "&" or "=" stays part of its key or value. Pairs without
// "=" are skipped; a repeated key keeps its last value. The tools read whole field lines this
// way; the client reads the few fields it wants with FindQueryStringValues.
void ParseQueryString(std::string_view line, THashTable &table);
