#pragma once

// Whole-file reads and replacing writes for the R2 transfers.

#include "utils/error.hpp"

#include <string>
#include <string_view>

namespace tollbrook::commands::r2 {

Result<std::string> read_whole_file(const std::string& path);

// Writes `bytes` to a new file beside `destination` and renames it over the
// destination, so the destination is either the old file or the whole new
// one. No folder is created.
Status replace_file(const std::string& destination, std::string_view bytes);

}  // namespace tollbrook::commands::r2
