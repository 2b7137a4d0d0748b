/*
 * Splits the line into pairs first and decodes afterwards: "a%26b=c" gives key "a&b", value "c".
 */
#include "hashtable/QueryStringTable.h"

#include "hashtable/HashTable.h"
#include "shared/wire/UrlEncode.h"

void ParseQueryString(std::string_view line, THashTable &table)
{
    ForEachQueryStringPair(line, [&table](std::string_view key, std::string_view value) {
        table.Put(UrlDecode(key), UrlDecode(value));
    });
}
