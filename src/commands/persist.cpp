/*
 * Finds the folder that holds a project's local wrangler state and lists workflow instances from
 * it. Both commands get the folder from stored_args::persist_dir, so the path shown and the
 * instances listed agree.
 */
#include "commands/stored_args.hpp"
#include "commands/wrangler.hpp"
#include "logging/log.hpp"
#include "utils/json_text.hpp"

namespace tollbrook::commands::wrangler {

Result<std::string> get_persist_path(std::string projectPath, SharedPtr<database::AppDatabase> db) {
  const auto dir = stored_args::persist_dir(db, projectPath);
  // The comparison only decides whether to log; the folder returned is the same either way.
  if (dir != std::filesystem::path(projectPath) / ".wrangler" / "state") {
    TB_DEBUG("tollbrook_lib::commands::wrangler", "Using custom persist path from extra args",
             {"path", utils::lossy_utf8(dir.native())});
  }
  return utils::lossy_utf8(dir.native());
}

Result<tollbrook::wrangler::workflow_state::WorkflowInstancesResult> list_workflow_instances(
    std::string projectPath, std::optional<std::string> binding, std::optional<std::uint64_t> limit,
    std::optional<std::uint64_t> offset, SharedPtr<database::AppDatabase> db) {
  return tollbrook::wrangler::workflow_state::list_instances(
      projectPath, stored_args::persist_dir(db, projectPath), binding, limit, offset);
}

}  // namespace tollbrook::commands::wrangler
