#pragma once

// TOML basic strings, for every piece of code that writes TOML text.

#include <string>
#include <string_view>

namespace tollbrook::utils {

// The body of a TOML basic string: backslash, double quote and every control
// character escaped. The caller adds the surrounding quotes.
std::string escape_toml_string(std::string_view text);

// `text` as a TOML basic string, quotes included.
inline std::string toml_basic_string(std::string_view text) {
  return "\"" + escape_toml_string(text) + "\"";
}

}  // namespace tollbrook::utils
