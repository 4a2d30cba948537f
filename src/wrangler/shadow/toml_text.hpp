#pragma once

// Line-by-line writer for the generated wrangler.toml. Every text value is a
// fully escaped basic string and every key that is not a bare key is quoted,
// so names and values from the user's configuration cannot break the file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollbrook::wrangler::shadow {

// A TOML basic string holding `text` (made valid UTF-8 first).
std::string toml_string(std::string_view text);
// A bare key when the name allows it, else a quoted key.
std::string toml_key(std::string_view name);
// ["a", "b"]
std::string toml_string_list(const std::vector<std::string>& items);
inline std::string toml_bool(bool value) {
  return value ? "true" : "false";
}
inline std::string toml_uint(std::uint64_t value) {
  return std::to_string(value);
}

class TomlText {
 public:
  using Members = std::vector<std::pair<std::string, std::string>>;  // key, written value

  void header(std::string_view line);
  // `value` is already in TOML form (see the functions above).
  void entry(std::string_view key, std::string_view value);
  // "name = [" + one "  { k = v, ... }," line per item + "]"
  void inline_table_array(std::string_view key, const std::vector<Members>& items);
  // Every block ends with one empty line.
  void end_block() { text_ += '\n'; }

  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace tollbrook::wrangler::shadow
