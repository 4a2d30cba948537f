/*
 * Builds TOML text in two layers: the free functions turn raw values and names into TOML form, and
 * TomlText appends finished pieces to one string. TomlText escapes nothing itself, so whatever
 * reaches it must have gone through the free functions or be fixed text.
 */
#include "wrangler/shadow/toml_text.hpp"

#include "utils/json_text.hpp"
#include "utils/text_escape.hpp"

#include <algorithm>

namespace tollbrook::wrangler::shadow {

std::string toml_string(std::string_view text) {
  return utils::toml_basic_string(utils::lossy_utf8(text));
}

// my-var stays bare, while a.b is quoted. The empty name is tested separately because all_of is
// true for an empty range, and TOML has no empty bare key.
std::string toml_key(std::string_view name) {
  const bool bare = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
  return bare ? std::string(name) : toml_string(name);
}

std::string toml_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += toml_string(items[i]);
  }
  return out + "]";
}

void TomlText::header(std::string_view line) {
  text_ += line;
  text_ += '\n';
}

void TomlText::entry(std::string_view key, std::string_view value) {
  text_ += key;
  text_ += " = ";
  text_ += value;
  text_ += '\n';
}

// TOML allows a comma after the last array item, so each line ends with one; inside an inline
// table commas go only between members. No items gives an empty array, still valid.
void TomlText::inline_table_array(std::string_view key, const std::vector<Members>& items) {
  text_ += key;
  text_ += " = [\n";
  for (const auto& members : items) {
    text_ += "  { ";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0)
        text_ += ", ";
      text_ += members[i].first;
      text_ += " = ";
      text_ += members[i].second;
    }
    text_ += " },\n";
  }
  text_ += "]\n";
}

}  // namespace tollbrook::wrangler::shadow
