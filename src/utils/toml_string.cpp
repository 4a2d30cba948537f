/*
 * Makes text fit between the quotes of a TOML basic string in one pass: short escapes where TOML
 * has them, a numeric escape for the other control bytes.
 */
#include "utils/toml_string.hpp"

#include <fmt/format.h>

namespace tollbrook::utils {

std::string escape_toml_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const char c : text) {
    // A plain char may be signed; compared as it is, a UTF-8 byte would be negative and count as
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // TOML forbids the remaining control characters in a basic string.
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{:04X}", byte);
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace tollbrook::utils
