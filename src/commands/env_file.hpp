#pragma once

// The project's .dev.vars file: its entries, how they are read and written,
// and the line-preserving edits the environment commands make to it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::commands::env {

struct EnvVariable {
  std::string key;
  std::string value;
  bool is_secret = false;  // never stored: computed from the key on every read
  bool operator==(const EnvVariable&) const = default;
};

void to_json(nlohmann::ordered_json& j, const EnvVariable& v);
bool read_arg(const nlohmann::json& j, EnvVariable& out, std::string& reason);

// The fixed two comment lines and blank line every new file starts with.
inline constexpr std::string_view kDevVarsHeader =
    "# Environment variables for local development\n"
    "# This file is used by wrangler dev\n"
    "\n";

std::filesystem::path get_dev_vars_path(const std::string& project_path);

// Whether a key names a secret (case-insensitive substring test).
bool is_secret_key(std::string_view key);

std::vector<EnvVariable> parse_env_file(std::string_view text);
// The header and one line per entry; nothing of an earlier file survives.
std::string serialize_env_file(const std::vector<EnvVariable>& variables);

// Why a key cannot be written to the file, or none when it can.
std::optional<std::string> key_problem(std::string_view key);

// Why a value cannot be written so that wrangler reads it back the same, or
// none. Values go bare when they hold no white space, quote or '#'; else in
// double quotes (line breaks as \n and \r, which only double quotes expand),
// else single quotes, else backticks; inside quotes a quote of the same kind
// may stand only after a backslash (kept in the value) and the value must not
// end with one.
std::optional<std::string> value_problem(std::string_view value);

// Why `text` would not read back as `expected` (keys and values in order), or
// none: the last check before an edited file is written.
std::optional<std::string> read_back_problem(std::string_view text,
                                             const std::vector<EnvVariable>& expected);

// One entry with the bytes of the file it came from: [begin, end) covers its
// whole lines including their line ends; its key starts at key_at (after any
// indent and `export`).
struct EnvEntry {
  EnvVariable variable;
  std::size_t begin = 0;
  std::size_t key_at = 0;
  std::size_t end = 0;
};
std::vector<EnvEntry> parse_env_entries(std::string_view text);

// Edits that leave every byte outside the touched entries as it was. An empty
// text (a new file) gets the header first. A replaced entry keeps what stood
// before its key (`export`) and its line end.
std::string append_entry(std::string_view text, const EnvVariable& variable);
std::string replace_entry(std::string_view text, const EnvEntry& entry,
                          const EnvVariable& variable);
std::string remove_entries(std::string_view text, const std::vector<EnvEntry>& entries);
// The file holding exactly `variables`: entries still present keep their place
// and, when unchanged, their bytes; the n-th entry of a key in the list matches
// the n-th in the file; new ones are appended in list order. Linear in the
// size of the file and the list.
struct MergedFile {
  std::string text;
  std::vector<EnvVariable> variables;  // in the order the file now holds them
};
MergedFile merge_entries(std::string_view text, const std::vector<EnvVariable>& variables);

}  // namespace tollbrook::commands::env
