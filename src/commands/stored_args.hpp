#pragma once

// A project's stored extra dev-server arguments: the one place that reads
// and writes the setting, under database::extra_args_key.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tollbrook::commands::stored_args {

// The stored text; none when unset.
Result<std::optional<std::string>> load(database::AppDatabase& db, const std::string& project_path);

// Stores the text; an empty text removes the setting.
Status save(database::AppDatabase& db, const std::string& project_path, const std::string& text);

// What a start passes on: none when unset, empty, unreadable or the
// database lock is poisoned.
std::optional<std::string> for_start(const SharedPtr<database::AppDatabase>& db,
                                     const std::string& project_path);

// Where the local runtime keeps the project's state: the stored "--persist-to"
// value (relative to the project), else <project>/.wrangler/state.
std::filesystem::path persist_dir(const SharedPtr<database::AppDatabase>& db,
                                  const std::string& project_path);

}  // namespace tollbrook::commands::stored_args
