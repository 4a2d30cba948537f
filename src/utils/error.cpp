/*
 * Renders a TollError in two forms, each chosen by its kind: a sentence for people and a quoted
 * variant form in Rust's Debug style.
 */
#include "utils/error.hpp"

#include "utils/text_escape.hpp"

namespace tollbrook {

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
      // No prefix here, so text converted from a narrower error shows unchanged.
      return detail_;
  }
  return detail_;
}

// An Io error with detail "gone" gives Io("gone"); the kind without a detail prints its bare name.
std::string TollError::debug() const {
  switch (kind_) {
    case Kind::Io:
      return "Io(" + utils::debug_quoted(detail_) + ")";
    case Kind::TomlParse:
      return "TomlParse(" + utils::debug_quoted(detail_) + ")";
    case Kind::Database:
      return "Database(" + utils::debug_quoted(detail_) + ")";
    case Kind::Http:
      return "Http(" + utils::debug_quoted(detail_) + ")";
    case Kind::WranglerNotRunning:
      return "WranglerNotRunning";
    case Kind::Custom:
      return "Custom(" + utils::debug_quoted(detail_) + ")";
  }
  return {};
}

}  // namespace tollbrook
