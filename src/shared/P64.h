#pragma once

#include <string>
#include <string_view>

// Base-64 bit packing whose alphabet (a-z, A-Z, 0-9, '_', '-') needs no escaping in a
// form-encoded body, and which writes no padding. Only encoding exists: the server decodes.
//
// The result has 4 * (n / 3) characters, plus 2 or 3 for a last group of 1 or 2 bytes.
std::string P64Encode(std::string_view data);
