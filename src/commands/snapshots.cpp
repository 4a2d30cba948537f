/*
 * Each snapshot command builds a fresh store for its project and hands the store's own result or
 * error back unchanged, so a changed persist setting takes effect on the very next call.
 */
#include "commands/snapshots.hpp"

#include "commands/stored_args.hpp"

#include <filesystem>

namespace tollbrook::commands::snapshots {

namespace {

// The order matters: the state folder comes first and may be moved by the stored arguments, while
// the snapshot folder stays under the project's .wrangler.
tollbrook::snapshots::Store store_of(const std::string& project_path, const Db& db) {
  return {stored_args::persist_dir(db, project_path),
          std::filesystem::path(project_path) / ".wrangler" / "snapshots"};
}

}  // namespace

Result<SnapshotInfo> snapshot_create(std::string project_path, std::string name, Db db) {
  return store_of(project_path, db).create(name);
}

Result<std::vector<SnapshotInfo>> snapshot_list(std::string project_path, Db db) {
  return store_of(project_path, db).list();
}

Status snapshot_restore(std::string project_path, std::string name, Db db) {
  return store_of(project_path, db).restore(name);
}

Status snapshot_delete(std::string project_path, std::string name, Db db) {
  return store_of(project_path, db).remove(name);
}

Result<std::uint32_t> snapshot_delete_all(std::string project_path, Db db) {
  return store_of(project_path, db).remove_all();
}

Result<std::uint64_t> snapshot_get_state_size(std::string project_path, Db db) {
  return store_of(project_path, db).state_size();
}

}  // namespace tollbrook::commands::snapshots
