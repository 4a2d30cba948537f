#include "utils/text_escape.hpp"

#include <fmt/format.h>

namespace tollbrook::utils {

namespace {

// MessageQuote: how error texts quote a string; TomlBasic: written TOML.
enum class Style { MessageQuote, TomlBasic };

// The short escape each style has for the byte, if any.
const char* short_escape(unsigned char c, Style style) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\0':
      return style == Style::MessageQuote ? "\\0" : nullptr;
    case '\b':
      return style == Style::TomlBasic ? "\\b" : nullptr;
    case '\f':
      return style == Style::TomlBasic ? "\\f" : nullptr;
    default:
      return nullptr;
  }
}

std::string escape(std::string_view text, Style style) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const unsigned char c : text) {
    if (const char* escaped = short_escape(c, style))
      out += escaped;
    else if (c >= 0x20 && c != 0x7f)
      out += static_cast<char>(c);
    else if (style == Style::MessageQuote)
      out += fmt::format("\\u{{{:x}}}", c);
    else  // TOML forbids the remaining control characters in a basic string
      out += fmt::format("\\u{:04X}", c);
  }
  return out;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  return "\"" + escape(text, Style::MessageQuote) + "\"";
}

std::string escape_toml_string(std::string_view text) {
  return escape(text, Style::TomlBasic);
}

std::string clip_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes)
    return std::string(text);
  std::size_t cut = max_bytes;
  // Back up over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace tollbrook::utils
