/*
 * Serves the workflow commands along two separate paths. Create, status, pause, resume and
 * terminate hand a callback to inspect, which supplies the service client, and return what that
 * gives. Listing instead finds the state folder through the stored arguments, reads instances from
 * there and reshapes them for the interface. The listing therefore needs the database where the
 * others need the process manager.
 */
#include "commands/workflows.hpp"

#include "commands/inspection.hpp"
#include "commands/stored_args.hpp"
#include "logging/log.hpp"
#include "wrangler/workflow_state.hpp"

namespace tollbrook::commands::workflows {

using wrangler::api::TollbrookServiceClient;

// The object is ordered, so the keys are written in the order they are assigned here.
void to_json(nlohmann::ordered_json& j, const WorkflowInstancesListResult& v) {
  j = nlohmann::ordered_json::object();
  j["instances"] = v.instances;
  j["total"] = v.total;
  j["has_more"] = v.has_more;
}

Result<wrangler::api::WorkflowCreateResult> workflow_create(std::string project_path,
                                                            std::string binding,
                                                            nlohmann::json payload,
                                                            PM process_manager) {
  // The callback captures by reference, so it uses this function's own binding and payload without
  // copying them into itself.
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.workflow_create(binding, payload);
  });
}

Result<wrangler::api::WorkflowStatus> workflow_get_status(std::string project_path,
                                                          std::string binding,
                                                          std::string instance_id,
                                                          PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.workflow_get_status(binding, instance_id);
  });
}

Status workflow_pause(std::string project_path, std::string binding, std::string instance_id,
                      PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.workflow_pause(binding, instance_id);
  });
}

Status workflow_resume(std::string project_path, std::string binding, std::string instance_id,
                       PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.workflow_resume(binding, instance_id);
  });
}

Status workflow_terminate(std::string project_path, std::string binding, std::string instance_id,
                          PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.workflow_terminate(binding, instance_id);
  });
}

Result<WorkflowInstancesListResult> workflow_list_instances(std::string project_path,
                                                            std::string binding,
                                                            std::optional<std::uint64_t> limit,
                                                            std::optional<std::uint64_t> offset,
                                                            SharedPtr<database::AppDatabase> db) {
  auto listed = TB_TRY(wrangler::workflow_state::list_instances(
      project_path, stored_args::persist_dir(db, project_path), binding, limit, offset));
  // Total and has_more are taken over from the listing and are not recomputed from the instances
  // copied below.
  WorkflowInstancesListResult result{{}, listed.total, listed.has_more};
  for (auto& info : listed.instances) {
    // Turns seconds into milliseconds, so 1700000000 becomes 1700000000000; a missing creation
    // time becomes 0. The cast comes before the multiplication, which is thus done in 64 bits.
    const auto millis = static_cast<std::int64_t>(info.created_at.value_or(0)) * 1000;
    // The fields are filled by position, with status, output and error forming the nested status
    // value. The strings are moved, so the listed entries must not be read afterwards.
    result.instances.push_back(
        {std::move(info.id),
         std::move(info.binding),
         millis,
         {std::move(info.status), std::move(info.output), std::move(info.error)}});
  }
  // Count is the number of instances returned by this call, while total is the figure the listing
  // reported.
  TB_DEBUG("tollbrook_lib::commands::workflows", "Found workflow instances from filesystem",
           {"binding", binding}, {"count", result.instances.size()}, {"total", result.total},
           {"has_more", result.has_more});
  return result;
}

}  // namespace tollbrook::commands::workflows
