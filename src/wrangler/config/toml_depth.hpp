#pragma once

// A lexical pre-scan of TOML text for nesting the parser must never see: the
// TOML library recurses once per key part and per bracket, so a header with
// tens of thousands of dotted parts overflows the stack before any limit of
// ours could look at the parsed tree.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tollbrook::wrangler::config {

struct TomlDepthFault {
  std::size_t line = 0;  // 1-based
  std::size_t column = 0;
};

// Where the text first nests a table or array deeper than `limit` levels (the
// root table is level 1), counting header parts, dotted key parts, arrays and
// inline tables. Text that is not valid TOML is scanned leniently: the parser
// reports its faults; this only has to find depth it could not survive.
std::optional<TomlDepthFault> find_excess_toml_depth(std::string_view text, std::size_t limit);

}  // namespace tollbrook::wrangler::config
