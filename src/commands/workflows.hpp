/*
 * Declares the workflow commands and the result type of the listing. The commands that act on one
 * instance take the process manager, since they go through the dev server, and name their target
 * by project path and binding. The listing takes the database instead, because the stored
 * arguments decide which state folder is read.
 */
#pragma once

// Workflows: create, read and steer one instance through the running dev
// server; list a binding's instances from the local state files, which needs
// no server. Payloads never enter a span: only their length does.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/queue_types.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::workflows {

using PM = SharedPtr<wrangler::ProcessManager>;

// One listing's answer, turned into JSON by to_json under the same three field names. The defaults
// describe an empty listing with nothing further to fetch.
struct WorkflowInstancesListResult {
  std::vector<wrangler::api::WorkflowInstance> instances;
  // Reported by the state reader separately from the instances, so it need not equal their number.
  std::uint64_t total = 0;
  bool has_more = false;
};
void to_json(nlohmann::ordered_json& j, const WorkflowInstancesListResult& v);

Result<wrangler::api::WorkflowCreateResult> workflow_create(std::string project_path,
                                                            std::string binding,
                                                            nlohmann::json payload,
                                                            PM process_manager);
Result<wrangler::api::WorkflowStatus> workflow_get_status(std::string project_path,
                                                          std::string binding,
                                                          std::string instance_id,
                                                          PM process_manager);
Status workflow_pause(std::string project_path, std::string binding, std::string instance_id,
                      PM process_manager);
Status workflow_resume(std::string project_path, std::string binding, std::string instance_id,
                       PM process_manager);
Status workflow_terminate(std::string project_path, std::string binding, std::string instance_id,
                          PM process_manager);

// Limit and offset go to the state reader as given; when either is absent, the reader's own
// default applies.
Result<WorkflowInstancesListResult> workflow_list_instances(std::string project_path,
                                                            std::string binding,
                                                            std::optional<std::uint64_t> limit,
                                                            std::optional<std::uint64_t> offset,
                                                            SharedPtr<database::AppDatabase> db);

}  // namespace tollbrook::commands::workflows
