#pragma once

// Backslash-escaped text: the quoted form in which error texts and reader
// messages show a string, and TOML basic strings for written TOML.

#include <string>
#include <string_view>

namespace tollbrook::utils {

// "text" with `"`, `\`, \n, \r, \t and \0 escaped and every other control
// character as \u{x}; other bytes, UTF-8 included, as they are.
std::string debug_quoted(std::string_view text);

// The body of a TOML basic string: backslash, double quote and every control
// character escaped. The caller adds the surrounding quotes.
std::string escape_toml_string(std::string_view text);

// At most `max_bytes` of `text`, cut at a character boundary, with "…"
// added when anything was cut: error texts quote outside input this way.
std::string clip_text(std::string_view text, std::size_t max_bytes = 200);

// `text` as a TOML basic string, quotes included.
inline std::string toml_basic_string(std::string_view text) {
  return "\"" + escape_toml_string(text) + "\"";
}

}  // namespace tollbrook::utils
