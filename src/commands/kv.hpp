#pragma once

// KV browser: list, read, write and delete the keys of a namespace through
// the project's running dev server.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/types.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tollbrook::commands::kv {

Result<wrangler::api::KvListResult> kv_list(std::string project_path, std::string ns,
                                            std::optional<std::string> prefix,
                                            std::optional<std::string> cursor,
                                            SharedPtr<wrangler::ProcessManager> process_manager);
// The stored value as any JSON value; null when the server has none.
Result<nlohmann::json> kv_get(std::string project_path, std::string ns, std::string key,
                              SharedPtr<wrangler::ProcessManager> process_manager);
Status kv_put(std::string project_path, std::string ns, std::string key, std::string value,
              SharedPtr<wrangler::ProcessManager> process_manager);
Status kv_delete(std::string project_path, std::string ns, std::string key,
                 SharedPtr<wrangler::ProcessManager> process_manager);

}  // namespace tollbrook::commands::kv
