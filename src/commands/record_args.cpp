/*
 * Turns a JSON argument into plain C++ variables: each Field pairs a name with a reader that
 * writes to a variable held by reference, and read_record applies the readers in list order. A
 * reader that refuses a value sets reason and returns false, and read_record stops there.
 * Variables read before a failure keep their new values, so use them after a true result alone.
 * They must also outlive the Field that refers to them.
 */
#include "commands/record_args.hpp"

#include "utils/json_text.hpp"
#include "utils/text_escape.hpp"

#include <fmt/format.h>

#include <vector>

namespace tollbrook::commands::records {

namespace {

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

}  // namespace

std::string unexpected_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores whole numbers without a minus sign as unsigned, so both kinds need a case:
    // -5 arrives as signed and 5 as unsigned.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", utils::dump_json(value));
    case nlohmann::json::value_t::string:
      return fmt::format(
          "string {}",
          utils::dump_json(nlohmann::json(utils::clip_text(value.get_ref<const std::string&>()))));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

Field string_field(std::string_view name, std::string& out) {
  return {name, [&out](const nlohmann::json& v, std::string& reason) {
            if (!v.is_string()) {
              reason = invalid_type(v, "a string");
              return false;
            }
            out = v.get<std::string>();
            return true;
          }};
}

Field bool_field(std::string_view name, bool& out) {
  return {name, [&out](const nlohmann::json& v, std::string& reason) {
            if (!v.is_boolean()) {
              reason = invalid_type(v, "a boolean");
              return false;
            }
            out = v.get<bool>();
            return true;
          }};
}

Field optional_string_field(std::string_view name, std::optional<std::string>& out) {
  return {name,
          [&out](const nlohmann::json& v, std::string& reason) {
            // Null and a missing key differ here: null empties out, while for a missing key this
            // reader is not run and out keeps the value it had.
            if (v.is_null()) {
              out.reset();
              return true;
            }
            if (!v.is_string()) {
              reason = invalid_type(v, "a string");
              return false;
            }
            out = v.get<std::string>();
            return true;
          },
          true};
}

Field string_map_field(std::string_view name, std::map<std::string, std::string>& out) {
  return {name, [&out](const nlohmann::json& v, std::string& reason) {
            if (!v.is_object()) {
              reason = invalid_type(v, "a map");
              return false;
            }
            // Cleared so that earlier entries do not mix with the new ones; a refused item leaves
            // those read before it in place.
            out.clear();
            for (const auto& [key, item] : v.items()) {
              if (!item.is_string()) {
                reason = invalid_type(item, "a string");
                return false;
              }
              out[key] = item.get<std::string>();
            }
            return true;
          }};
}

bool read_record(const nlohmann::json& value, std::string_view record_name,
                 std::span<const Field> fields, std::string& reason) {
  // In the array form position stands for the name, and the optional flag does not apply: three
  // elements for four fields are refused with "invalid length 3", even if the last field is
  // optional.
  if (value.is_array()) {
    if (value.size() < fields.size()) {
      reason = fmt::format("invalid length {}, expected {} with {} element{}", value.size(),
                           record_name, fields.size(), fields.size() == 1 ? "" : "s");
      return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].read(value[i], reason))
        return false;
    }
    // Checked after the fields are read, so a wrong type among the expected elements is reported
    // before the surplus.
    if (value.size() > fields.size()) {
      reason = fmt::format("invalid length {}, expected fewer elements in array", value.size());
      return false;
    }
    return true;
  }
  if (!value.is_object()) {
    reason = invalid_type(value, record_name);
    return false;
  }
  for (const Field& field : fields) {
    auto it = value.find(field.name);
    if (it != value.end() && !field.read(*it, reason))
      return false;
  }
  // A second pass, so that a present field of the wrong type is reported before a missing one,
  // whatever their order in the list.
  for (const Field& field : fields) {
    if (!field.optional && !value.contains(field.name)) {
      reason = fmt::format("missing field `{}`", field.name);
      return false;
    }
  }
  return true;
}

}  // namespace tollbrook::commands::records
