#include "wrangler/config/toml_depth.hpp"

namespace tollbrook::wrangler::config {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Recursion here is bounded by the limit: a container deeper than it ends the scan.
class DepthScanner {
 public:
  DepthScanner(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  std::optional<TomlDepthFault> run() {
    std::size_t table_depth = 1;  // the root table
    while (!fault_ && !at_end()) {
      skip_blank();
      const char c = peek();
      if (c == '\n' || c == '\r' || c == '#') {
        skip_to_next_line();
      } else if (c == '[') {
        table_depth = header();
        skip_to_next_line();
      } else {
        key_value(table_depth);
        skip_to_next_line();
      }
    }
    return fault_;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }

  // True when `depth` is past the limit; the first such place is the fault.
  bool exceeds(std::size_t depth, std::size_t at) {
    if (depth <= limit_)
      return false;
    if (!fault_)
      fault_ = TomlDepthFault{line_, at - line_start_ + 1};
    return true;
  }

  void skip_blank() {
    while (!at_end() && (peek() == ' ' || peek() == '\t'))
      advance();
  }
  void skip_to_next_line() {
    while (!at_end() && peek() != '\n') {
      if (peek() == '"' || peek() == '\'')
        skip_string();  // a multi-line string may hold what looks like a line end
      else
        advance();
    }
    if (!at_end())
      advance();
  }
  void skip_space_and_comments() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
      } else if (c == '#') {
        while (!at_end() && peek() != '\n')
          advance();
      } else {
        return;
      }
    }
  }

  // Basic ("…") and literal ('…') strings, single- or multi-line.
  void skip_string() {
    const char quote = peek();
    const bool basic = quote == '"';
    if (peek(1) == quote && peek(2) == quote) {
      for (int i = 0; i < 3; ++i)
        advance();
      while (!at_end()) {
        if (basic && peek() == '\\') {
          advance();
          if (!at_end())
            advance();
        } else if (peek() == quote && peek(1) == quote && peek(2) == quote) {
          for (int i = 0; i < 3; ++i)
            advance();
          for (int i = 0; i < 2 && peek() == quote; ++i)  // up to two quotes may end the content
            advance();
          return;
        } else {
          advance();
        }
      }
      return;
    }
    advance();
    while (!at_end() && peek() != '\n') {
      const char c = peek();
      advance();
      if (c == quote)
        return;
      if (basic && c == '\\' && !at_end() && peek() != '\n')
        advance();
    }
  }

  // The number of parts of a dotted key at the cursor (0 when there is none).
  std::size_t key_parts() {
    std::size_t parts = 0;
    for (;;) {
      skip_blank();
      const char c = peek();
      if (c == '"' || c == '\'') {
        skip_string();
      } else if (is_bare_key_char(c)) {
        while (!at_end() && is_bare_key_char(peek()))
          advance();
      } else {
        return parts;
      }
      ++parts;
      skip_blank();
      if (peek() != '.')
        return parts;
      advance();
    }
  }

  // "[a.b]" or "[[a.b]]"; returns the depth of the table that follows.
  std::size_t header() {
    const std::size_t at = pos_;
    advance();
    const bool array = peek() == '[';
    if (array)
      advance();
    const std::size_t depth = 1 + key_parts() + (array ? 1 : 0);
    exceeds(depth, at);
    return depth;
  }

  // A key, "=" and its value inside a table at `table_depth`.
  void key_value(std::size_t table_depth) {
    const std::size_t at = pos_;
    const std::size_t parts = key_parts();
    if (parts == 0)
      return;
    if (exceeds(table_depth + parts - 1, at))  // the implicit tables of a dotted key
      return;
    skip_blank();
    if (peek() != '=')
      return;
    advance();
    value(table_depth + parts);
  }

  // An array or inline table at `depth`, up to its closing bracket.
  void container(std::size_t depth, bool table) {
    if (exceeds(depth, pos_))
      return;
    const char close = table ? '}' : ']';
    advance();
    while (!fault_) {
      skip_space_and_comments();
      if (at_end())
        return;
      if (peek() == close) {
        advance();
        return;
      }
      const std::size_t before = pos_;
      if (peek() == ',')
        advance();
      else if (table)
        key_value(depth);
      else
        value(depth + 1);
      if (pos_ == before && !at_end())
        advance();  // not understood: step over it, the parser will name the fault
    }
  }

  // A value whose container, if it is one, sits at `depth`.
  void value(std::size_t depth) {
    skip_blank();
    const char c = peek();
    if (c == '"' || c == '\'') {
      skip_string();
    } else if (c == '[' || c == '{') {
      container(depth, c == '{');
    } else {
      while (!at_end() && peek() != ',' && peek() != ']' && peek() != '}' && peek() != '\n' &&
             peek() != '#')
        advance();
    }
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::optional<TomlDepthFault> fault_;
};

}  // namespace

std::optional<TomlDepthFault> find_excess_toml_depth(std::string_view text, std::size_t limit) {
  return DepthScanner(text, limit).run();
}

}  // namespace tollbrook::wrangler::config
