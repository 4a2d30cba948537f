#pragma once

#include "utils/error.hpp"

#include <string_view>

namespace tollbrook::utils::validation {

// A D1 table name is checked before it goes into SQL text.
Status validate_table_name(std::string_view name, std::string_view field);

}  // namespace tollbrook::utils::validation
