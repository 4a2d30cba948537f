#pragma once

// Standard Base64 (RFC 4648: "+" and "/", padded with "="). Not constant
// time: it encodes object bytes for display, never secrets.

#include <string>
#include <string_view>

namespace tollbrook::utils {

std::string base64_encode(std::string_view bytes);
// Appends the encoding to `out`, which grows once: a megabyte-sized object
// goes straight into the text that carries it.
void base64_append(std::string& out, std::string_view bytes);
// The length of the encoding of `size` bytes.
constexpr std::size_t base64_length(std::size_t size) {
  return (size + 2) / 3 * 4;
}

}  // namespace tollbrook::utils
