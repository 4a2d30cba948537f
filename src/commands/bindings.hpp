#pragma once

// Commands that add a D1, KV or R2 binding to a project's wrangler.toml and
// restart its dev server when one is running.

#include "commands/dev_server_restart.hpp"
#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollbrook::commands::bindings {

struct D1BindingInput {
  std::string binding;
  std::string database_name;
  std::string database_id;
};
struct KvBindingInput {
  std::string binding;
  std::string id;
};
struct R2BindingInput {
  std::string binding;
  std::string bucket_name;
};
bool read_arg(const nlohmann::json& j, D1BindingInput& out, std::string& reason);
bool read_arg(const nlohmann::json& j, KvBindingInput& out, std::string& reason);
bool read_arg(const nlohmann::json& j, R2BindingInput& out, std::string& reason);

// One block to append: the kind word of messages, the [[header]] and its fields
// (the first is `binding`).
struct BindingEdit {
  std::string_view kind;
  std::string_view header;
  std::vector<std::pair<std::string_view, std::string>> fields;
};
BindingEdit d1_edit(const D1BindingInput& input);
BindingEdit kv_edit(const KvBindingInput& input);
BindingEdit r2_edit(const R2BindingInput& input);

// Appends the block to <project>/wrangler.toml. The file must parse before and
// after; a binding name already declared is refused; nothing is written on failure.
Status append_binding(const std::string& project_path, const BindingEdit& edit);

// The edit, then the restart of a running dev server through `ops`.
Status add_binding(const std::string& project_path, const BindingEdit& edit,
                   const DevServerOps& ops, const SharedPtr<database::AppDatabase>& db);

using Db = SharedPtr<database::AppDatabase>;
using Processes = SharedPtr<wrangler::ProcessManager>;
using Watcher = SharedPtr<wrangler::ConfigWatcher>;

Result<Unit> add_d1_binding(std::string project_path, D1BindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher);
Result<Unit> add_kv_binding(std::string project_path, KvBindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher);
Result<Unit> add_r2_binding(std::string project_path, R2BindingInput binding, Db db,
                            Processes process_manager, Watcher config_watcher);

}  // namespace tollbrook::commands::bindings
