#pragma once

// What the inspector shows of one stored value: a short preview, the whole
// value in hexadecimal (what an export carries) and back.

#include <string>
#include <string_view>
#include <variant>

namespace tollbrook::durable_objects {

// Plain text, a decoded V8 value (one read in part ends in "…"), strings
// found in an undecodable V8 value, or a short hexadecimal dump. Never fails.
std::string format_value_preview(std::string_view value);

// Two lowercase digits per byte.
std::string to_hex(std::string_view bytes);

// Even number of hexadecimal digits, either case. The error text is
// "Odd number of digits" or "Invalid character 'c' at position N".
std::variant<std::string, std::string> from_hex(std::string_view hex);
inline constexpr std::size_t kHexBytes = 0;
inline constexpr std::size_t kHexError = 1;

}  // namespace tollbrook::durable_objects
