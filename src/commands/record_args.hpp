#pragma once

// Reading of the small argument records (an object keyed by field name, or an
// array of the field values in order), with the JSON reader's wording for
// what it refuses: "missing field `x`", "invalid type: integer `5`, expected
// a string", "invalid length 2, expected struct X with 3 elements".

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tollbrook::commands::records {

// "integer `5`", "string \"x\"", "null", "sequence", "map", ...
std::string unexpected_text(const nlohmann::json& value);

struct Field {
  std::string_view name;
  std::function<bool(const nlohmann::json&, std::string& reason)> read;
  bool optional = false;  // may be absent from an object
};

Field string_field(std::string_view name, std::string& out);
Field bool_field(std::string_view name, bool& out);
// A string, or none when absent or null.
Field optional_string_field(std::string_view name, std::optional<std::string>& out);
// An object whose values are all strings; a repeated name keeps the later value.
Field string_map_field(std::string_view name, std::map<std::string, std::string>& out);

// `record_name` as in "struct EnvVariable". Extra object keys are ignored.
bool read_record(const nlohmann::json& value, std::string_view record_name,
                 std::span<const Field> fields, std::string& reason);

}  // namespace tollbrook::commands::records
