/*
 * Runs the KV browser's operations against a project's dev server. Each first turns the project
 * path and process manager into a context, and a failure there ends the command with that error
 * before a request is made. Otherwise the context's client makes a single call, whose outcome is
 * the command's own.
 */
#include "commands/kv.hpp"

#include "services/context.hpp"

namespace tollbrook::commands::kv {

using services::context::ProjectContext;

Result<wrangler::api::KvListResult> kv_list(std::string project_path, std::string ns,
                                            std::optional<std::string> prefix,
                                            std::optional<std::string> cursor,
                                            SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // No limit: the page size is the server's.
  return context.client.kv_list(ns, prefix, cursor, std::nullopt);
}

Result<nlohmann::json> kv_get(std::string project_path, std::string ns, std::string key,
                              SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  // The client's result is unwrapped before the conversion, so a failed read leaves as an error
  // and only a value that was really read becomes JSON.
  return wrangler::api::json_of(TB_TRY(context.client.kv_get(ns, key)));
}

Status kv_put(std::string project_path, std::string ns, std::string key, std::string value,
              SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.kv_put(ns, key, value);
}

Status kv_delete(std::string project_path, std::string ns, std::string key,
                 SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = TB_TRY(ProjectContext::from_string(project_path, process_manager));
  return context.client.kv_delete(ns, key);
}

}  // namespace tollbrook::commands::kv
