/*
 * The setting flows from load through for_start, which takes the database lock, into persist_dir,
 * so a failed read ends there as empty arguments and not as an error.
 */
#include "commands/stored_args.hpp"

#include "wrangler/args.hpp"

namespace tollbrook::commands::stored_args {

// Takes the database itself, so a caller holding the shared pointer locks it first, as for_start
// does.
Result<std::optional<std::string>> load(database::AppDatabase& db,
                                        const std::string& project_path) {
  return db.get_setting(database::extra_args_key(project_path));
}

Status save(database::AppDatabase& db, const std::string& project_path, const std::string& text) {
  const std::string key = database::extra_args_key(project_path);
  return text.empty() ? db.delete_setting(key) : db.set_setting(key, text);
}

std::optional<std::string> for_start(const SharedPtr<database::AppDatabase>& db,
                                     const std::string& project_path) {
  auto guard = db->lock();
  if (!guard)
    return std::nullopt;
  auto value = load(**guard, project_path);
  // The order counts: a failed read, then an unset value, then empty text, each test making the
  // next dereference valid.
  if (!value.ok() || !*value || (*value)->empty())
    return std::nullopt;
  return **value;
}

std::filesystem::path persist_dir(const SharedPtr<database::AppDatabase>& db,
                                  const std::string& project_path) {
  const auto extra = for_start(db, project_path);
  return wrangler::args::persist_path(project_path,
                                      wrangler::args::split_extra_args(extra.value_or("")));
}

}  // namespace tollbrook::commands::stored_args
