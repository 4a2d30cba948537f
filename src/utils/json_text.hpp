#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::utils {

// Outside text may be any bytes; JSON needs UTF-8. Invalid sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool is_utf8(std::string_view bytes);

// Appends one code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

// Appends `utf8` (well-formed UTF-8) as a JSON string, byte for byte as
// dump_json writes it, without building a JSON value first.
void append_json_string(std::string& out, std::string_view utf8);

// Numbers as dump_json writes them: a double that is not finite is null.
void append_json_number(std::string& out, std::int64_t value);
void append_json_number(std::string& out, std::uint64_t value);
void append_json_number(std::string& out, double value);

// An absent value is null.
inline void append_json_optional(std::string& out, const std::optional<std::string>& value) {
  if (value)
    append_json_string(out, *value);
  else
    out += "null";
}
inline void append_json_optional(std::string& out, const std::optional<std::int64_t>& value) {
  if (value)
    append_json_number(out, *value);
  else
    out += "null";
}

// Compact JSON with invalid UTF-8 replaced rather than thrown on.
template <class Json>
std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tollbrook::utils
