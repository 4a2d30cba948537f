#pragma once

// The application's own store: known projects and a key-value table of settings.

#include "database/sqlite.hpp"
#include "utils/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::database {

struct Project {
  std::string id;
  std::string name;
  std::string path;
  std::string last_opened;  // UTC "%Y-%m-%dT%H:%M:%SZ", so text order is time order

  bool operator==(const Project&) const = default;
};

class AppDatabase {
 public:
  // Opens <data>/tollbrook/tollbrook.db (or ./tollbrook.db with no home).
  static Result<AppDatabase> open();
  static Result<AppDatabase> open_at(const std::filesystem::path& file);
  static std::filesystem::path default_path();

  AppDatabase(AppDatabase&&) noexcept = default;
  AppDatabase& operator=(AppDatabase&&) noexcept = default;
  ~AppDatabase();

  Status add_project(const Project& project);
  Result<std::optional<Project>> get_project(const std::string& id);
  Result<std::optional<Project>> get_project_by_path(const std::string& path);
  Result<std::vector<Project>> get_recent_projects(std::int32_t limit);
  Status delete_project(const std::string& id);

  Result<std::optional<std::string>> get_setting(const std::string& key);
  Status set_setting(const std::string& key, const std::string& value);
  Status delete_setting(const std::string& key);

 private:
  explicit AppDatabase(Connection connection) : connection_(std::move(connection)) {}
  Result<std::optional<Project>> query_project(const char* sql, const std::string& param);

  Connection connection_;
};

// The settings key of a project's extra dev-server arguments.
inline std::string extra_args_key(const std::string& project_path) {
  return "extra_args:" + project_path;
}

}  // namespace tollbrook::database
