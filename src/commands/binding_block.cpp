/*
 * Makes the text of a new TOML binding block and answers the questions that surround adding one:
 * whether a name is usable, which names are taken, which line end to write and whether a text
 * parses. Both TOML questions go through one parse helper, which turns excess depth or a
 * toml::parse_error into a message, so a caller gets a text instead of that exception. The
 * functions keep no state and touch no file; joining the block to the old text is left to the
 * caller.
 */
#include "commands/binding_block.hpp"

#include "utils/strict_json.hpp"
#include "utils/text_escape.hpp"
#include "wrangler/config/toml_depth.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace tollbrook::commands::bindings {

namespace {

std::string parse_message(const toml::parse_error& error) {
  const auto& at = error.source().begin;
  return fmt::format("{} at line {} column {}", error.description(), at.line, at.column);
}

void names_in_table(const toml::table& table, std::string_view name_key,
                    std::set<std::string>& out) {
  // A missing key or a value that is not a string gives an empty optional, so such a table adds
  // nothing.
  if (auto name = table[name_key].value<std::string>())
    out.insert(*name);
}

void names_in_list(const toml::node* node, std::string_view name_key, std::set<std::string>& out) {
  // A null node or one that is not an array is skipped, so callers can pass a lookup's result
  // unchecked.
  if (const toml::array* list = node ? node->as_array() : nullptr) {
    for (const toml::node& element : *list) {
      if (const toml::table* table = element.as_table())
        names_in_table(*table, name_key, out);
    }
  }
}

struct Parsed {
  std::optional<toml::table> table;
  std::string error;
};

Parsed parse(std::string_view text) {
  constexpr std::size_t kLimit = utils::strict_json::kMaxDepth;
  // The depth scan comes first, so text past the limit is refused without the parser running on
  // it.
  if (const auto fault = wrangler::config::find_excess_toml_depth(text, kLimit)) {
    return {std::nullopt, fmt::format("nesting deeper than {} levels at line {} column {}", kLimit,
                                      fault->line, fault->column)};
  }
  try {
    return {toml::parse(text), {}};
  } catch (const toml::parse_error& error) {
    return {std::nullopt, parse_message(error)};
  }
}

}  // namespace

std::string binding_block(std::string_view header,
                          const std::vector<std::pair<std::string_view, std::string>>& fields,
                          std::string_view newline) {
  // The line end is written twice: the first closes a last line that has none, the second leaves a
  // blank line. A file that already ends its last line gets two blank lines.
  std::string block = fmt::format("{0}{0}[[{1}]]", newline, header);
  for (const auto& [key, value] : fields)
    block += fmt::format("{}{} = {}", newline, key, utils::toml_basic_string(value));
  return block;
}

std::string_view line_end_of_file(std::string_view text) {
  const std::size_t nl = text.find('\n');
  // The test for nl > 0 must come before text[nl - 1], which would wrap around when the text
  // starts with a line feed.
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

std::optional<std::string> binding_name_problem(std::string_view name) {
  static constexpr std::array<std::string_view, 51> kReserved = {
      "do",       "if",        "in",        "for",       "let",        "new",        "try",
      "var",      "case",      "else",      "enum",      "eval",       "null",       "this",
      "true",     "void",      "with",      "await",     "break",      "catch",      "class",
      "const",    "false",     "super",     "throw",     "while",      "yield",      "delete",
      "export",   "import",    "public",    "return",    "static",     "switch",     "typeof",
      "default",  "extends",   "finally",   "package",   "private",    "continue",   "debugger",
      "function", "arguments", "interface", "protected", "implements", "instanceof", "NaN",
      "Infinity", "undefined"};
  const auto starts = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
  };
  if (name.empty())
    return "must not be empty";
  if (!starts(name.front()))
    return "must start with a letter, '_' or '$'";
  for (char c : name) {
    if (!starts(c) && !(c >= '0' && c <= '9'))
      return "must hold only letters, digits, '_' and '$' (a JavaScript identifier)";
  }
  // The match is exact, so "class" is refused while "Class" passes.
  if (std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end())
    return "must not be a JavaScript reserved word";
  return std::nullopt;
}

std::optional<std::string> toml_problem(std::string_view toml_text) {
  Parsed parsed = parse(toml_text);
  if (!parsed.table)
    return parsed.error;
  return std::nullopt;
}

Result<std::set<std::string>> declared_binding_names(std::string_view toml_text) {
  Parsed parsed = parse(toml_text);
  if (!parsed.table)
    return TollError::custom(parsed.error);
  const toml::table& root = *parsed.table;
  std::set<std::string> names;
  for (const auto& [key, node] : root) {
    if (key.str() == "env")
      continue;  // per-environment sections have their own names
    if (const toml::table* table = node.as_table())
      names_in_table(*table, "binding", names);
    // A node is a table or an array, never both, so at most one of the two calls adds names.
    names_in_list(&node, "binding", names);
  }
  // The loop above looks only for "binding" and only one level down. Lists nested in a section,
  // and entries that use "name", need these lookups of their own.
  if (const toml::table* queues = root["queues"].as_table())
    names_in_list(queues->get("producers"), "binding", names);
  if (const toml::table* objects = root["durable_objects"].as_table())
    names_in_list(objects->get("bindings"), "name", names);
  names_in_list(root.get("send_email"), "name", names);
  return names;
}

}  // namespace tollbrook::commands::bindings
