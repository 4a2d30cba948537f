#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tollbrook::logging {

// Installs the process-wide pipeline once: filter from TOLLBROOK_LOG (default
// "tollbrook=info,warn"), console lines, and the daily JSON file in
// <data>/tollbrook/logs behind a background writer. Ends the process with 101
// when today's file cannot be opened.
void init();

// Where the file output writes, when it is on.
std::optional<std::filesystem::path> log_dir();

}  // namespace tollbrook::logging
