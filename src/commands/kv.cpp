#include "commands/kv.hpp"

#include "services/context.hpp"

namespace tollbrook::commands::kv {

using services::context::ProjectContext;

Result<wrangler::api::KvListResult> kv_list(std::string project_path, std::string ns,
                                            std::optional<std::string> prefix,
                                            std::optional<std::string> cursor,
                                            SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = ProjectContext::from_string(project_path, process_manager);
  if (!context)
    return context.error();
  // No limit: the page size is the server's.
  return context->client.kv_list(ns, prefix, cursor, std::nullopt);
}

Result<nlohmann::json> kv_get(std::string project_path, std::string ns, std::string key,
                              SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = ProjectContext::from_string(project_path, process_manager);
  if (!context)
    return context.error();
  auto value = context->client.kv_get(ns, key);
  if (!value)
    return value.error();
  return wrangler::api::json_of(*value);
}

Status kv_put(std::string project_path, std::string ns, std::string key, std::string value,
              SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = ProjectContext::from_string(project_path, process_manager);
  if (!context)
    return context.error();
  return context->client.kv_put(ns, key, value);
}

Status kv_delete(std::string project_path, std::string ns, std::string key,
                 SharedPtr<wrangler::ProcessManager> process_manager) {
  auto context = ProjectContext::from_string(project_path, process_manager);
  if (!context)
    return context.error();
  return context->client.kv_delete(ns, key);
}

}  // namespace tollbrook::commands::kv
