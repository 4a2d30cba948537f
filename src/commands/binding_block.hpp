#pragma once

// The text side of the binding edits: the appended [[...]] block, and the
// binding names a parsed wrangler.toml already uses.

#include "utils/error.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollbrook::commands::bindings {

// "\n\n[[header]]" then one `key = "value"` line per field, no final line end;
// `newline` is the line end the lines use (the file's own).
std::string binding_block(std::string_view header,
                          const std::vector<std::pair<std::string_view, std::string>>& fields,
                          std::string_view newline);

// The line end a file uses: "\r\n" when its first line ends so, else "\n".
std::string_view line_end_of_file(std::string_view text);

// Why a binding name cannot reach the worker's `env` (wrangler takes only a
// JavaScript identifier that is not a reserved word), or none.
std::optional<std::string> binding_name_problem(std::string_view name);

// The names of every binding the document declares at its top level (the
// `binding` of each list entry or table, Durable Objects by `name`), or the
// parser's message when the text is not valid TOML.
Result<std::set<std::string>> declared_binding_names(std::string_view toml_text);

// The parser's message when the text is not valid TOML, else none.
std::optional<std::string> toml_problem(std::string_view toml_text);

}  // namespace tollbrook::commands::bindings
