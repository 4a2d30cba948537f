#pragma once

// Workflow instances as the local runtime keeps them on disk: one SQLite file
// per instance under <persist>/v3/workflows/miniflare-workflows-<name>/. Read
// straight from the files, so it works whether or not the dev server runs.

#include "utils/error.hpp"
#include "utils/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::workflow_state {

struct WorkflowInstanceInfo {
  std::string id;
  std::string workflow_name;  // the configured name, from the folder
  std::string binding;
  std::optional<std::uint64_t> created_at;  // seconds since the epoch
  std::string status;
  std::optional<utils::strict_json::Value> output;  // for "complete" only
  std::optional<std::string> error;                 // for "errored" only
};

struct WorkflowInstancesResult {
  std::vector<WorkflowInstanceInfo> instances;
  std::uint64_t total = 0;  // every readable instance of the listing
  bool has_more = false;
};

void to_json(nlohmann::ordered_json& j, const WorkflowInstanceInfo& info);
void to_json(nlohmann::ordered_json& j, const WorkflowInstancesResult& result);

inline constexpr std::uint64_t kDefaultLimit = 10;

// The runtime's status code (a V8-serialized small integer) as its name:
// 0 queued, 1 running, 2 paused, 3 errored, 4 terminated, 5 complete,
// 6 waitingForPause, 7 waiting; anything unreadable is "unknown".
std::string status_name(const std::string& engine_status);

// One page of the instances under `persist_dir`, newest first by creation
// time. `binding` keeps one binding's instances (its name resolved through
// the project's configuration, else from the folder name). A missing
// workflows folder is an empty page; one that cannot be listed is an error.
Result<WorkflowInstancesResult> list_instances(const std::filesystem::path& project_path,
                                               const std::filesystem::path& persist_dir,
                                               const std::optional<std::string>& binding,
                                               std::optional<std::uint64_t> limit,
                                               std::optional<std::uint64_t> offset);

}  // namespace tollbrook::wrangler::workflow_state
