#pragma once

// The registry of known Workers projects, kept in the application database,
// with each project's bindings read afresh from its configuration file.

#include "database/app_database.hpp"
#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/config/config.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::projects {

struct ProjectInfo {
  std::string id;
  std::string name;
  std::string path;
  std::string last_opened;
  wrangler::config::ProjectBindings bindings;
  bool config_missing = false;
};
// Keys in declaration order.
void to_json(nlohmann::ordered_json& j, const ProjectInfo& p);

using Db = SharedPtr<database::AppDatabase>;

// Current UTC time as "%Y-%m-%dT%H:%M:%SZ".
std::string get_timestamp();
// A random version-4 UUID, 36 lower-case characters.
std::string new_project_id();

// A project's identity: its folder as an absolute, lexically normal path
// with no trailing separator, so one folder is always one project.
std::string project_identity(std::string_view path);

Result<std::vector<ProjectInfo>> scan_projects(std::string directory, Db db);
Result<ProjectInfo> add_project(std::string path, Db db);
Result<std::optional<ProjectInfo>> get_project(std::string id, Db db);
Result<std::vector<ProjectInfo>> get_recent_projects(Db db);
Result<Unit> remove_project(std::string id, Db db);
Result<std::string> get_project_extra_args(std::string project_path, Db db);
Result<Unit> set_project_extra_args(std::string project_path, std::string extra_args, Db db);
Result<std::string> get_wrangler_config_content(std::string project_path);

}  // namespace tollbrook::commands::projects
