#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base-64 bit packing whose alphabet (a-z, A-Z, 0-9, '_', '-') needs no escaping in a
// form-encoded body, and which writes no padding. The client only encodes; the decoding serves
// the server's side of the tunnel.
//
// The result has 4 * (n / 3) characters, plus 2 or 3 for a last group of 1 or 2 bytes.
std::string P64Encode(std::string_view data);
// The bytes of P64 text; none for text that is not P64.
std::optional<std::string> P64Decode(std::string_view text);
