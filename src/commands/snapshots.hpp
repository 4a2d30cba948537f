#pragma once

// Snapshots of a project's local state: create, list, restore, delete, delete
// all, and the state's size. File-system work only; the dev server is
// stopped and started around a restore by the UI, never here. The state
// folder follows the project's "--persist-to".

#include "database/app_database.hpp"
#include "snapshots/store.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tollbrook::commands::snapshots {

using Db = SharedPtr<database::AppDatabase>;
using tollbrook::snapshots::SnapshotInfo;

Result<SnapshotInfo> snapshot_create(std::string project_path, std::string name, Db db);
Result<std::vector<SnapshotInfo>> snapshot_list(std::string project_path, Db db);
Status snapshot_restore(std::string project_path, std::string name, Db db);
Status snapshot_delete(std::string project_path, std::string name, Db db);
Result<std::uint32_t> snapshot_delete_all(std::string project_path, Db db);
Result<std::uint64_t> snapshot_get_state_size(std::string project_path, Db db);

}  // namespace tollbrook::commands::snapshots
