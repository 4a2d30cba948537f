/*
 * Checks a table name's length and then each byte against a fixed ASCII set, and returns the first
 * rule broken as an error on the caller's field.
 */
#include "utils/validation.hpp"

#include "utils/errors.hpp"

namespace tollbrook::utils::validation {

namespace {
constexpr std::size_t kMaxTableNameBytes = 128;

// Plain ranges do not depend on the locale, and bytes from 0x80 up match none of them.
bool is_table_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}
}  // namespace

Status validate_table_name(std::string_view name, std::string_view field) {
  if (name.empty()) {
    return ValidationError::invalid_value(field, "Table name cannot be empty");
  }
  // Counts bytes, which equal characters for a name that passes the loop below: 128 is accepted,
  // 129 refused.
  if (name.size() > kMaxTableNameBytes) {
    return ValidationError::invalid_value(field, "Table name cannot exceed 128 characters");
  }
  for (unsigned char c : name) {
    if (!is_table_name_char(c)) {
      return ValidationError::invalid_value(
          field, "Table name can only contain letters, numbers, underscores, and dots");
    }
  }
  return ok_status();
}

}  // namespace tollbrook::utils::validation
