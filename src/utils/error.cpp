#include "utils/error.hpp"

#include <fmt/format.h>

namespace tollbrook {

namespace {

std::string escape_debug(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string TollError::display() const {
  switch (kind_) {
    case Kind::Io:
      return "IO error: " + detail_;
    case Kind::TomlParse:
      return "TOML parse error: " + detail_;
    case Kind::Database:
      return "Database error: " + detail_;
    case Kind::Http:
      return "HTTP error: " + detail_;
    case Kind::WranglerNotRunning:
      return "Wrangler not running";
    case Kind::Custom:
      return detail_;
  }
  return detail_;
}

std::string TollError::debug() const {
  switch (kind_) {
    case Kind::Io:
      return "Io(" + escape_debug(detail_) + ")";
    case Kind::TomlParse:
      return "TomlParse(" + escape_debug(detail_) + ")";
    case Kind::Database:
      return "Database(" + escape_debug(detail_) + ")";
    case Kind::Http:
      return "Http(" + escape_debug(detail_) + ")";
    case Kind::WranglerNotRunning:
      return "WranglerNotRunning";
    case Kind::Custom:
      return "Custom(" + escape_debug(detail_) + ")";
  }
  return {};
}

}  // namespace tollbrook
