#pragma once

// The wrapper folder holds vars and connection strings: it is readable by
// its owner only, and its files are replaced whole.

#include "utils/error.hpp"

#include <filesystem>
#include <string_view>

namespace tollbrook::wrangler::shadow {

// Creates the folder with its missing parents and sets it to 0700.
Status create_private_folder(const std::filesystem::path& dir);

// Writes a 0600 temporary file beside `path` and renames it into place, so a
// failure leaves the previous file whole.
Status write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tollbrook::wrangler::shadow
