#pragma once

#include "utils/error.hpp"

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace tollbrook::shell {

// Writes to a temporary file beside `target` and renames it into place, so a
// failure leaves the old file whole.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode);

}  // namespace tollbrook::shell
