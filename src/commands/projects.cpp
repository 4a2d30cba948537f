/*
 * Finds, stores and describes wrangler projects and keeps their extra arguments. The database
 * holds the identity of a project (id, name, path, last opened), while its bindings are read from
 * the configuration file each time a record is built. Database access goes through lock_db, whose
 * guard keeps the lock for as long as it lives, so the readers close its scope before they touch
 * project files. Folders are compared by project_identity, which both scanning and adding use to
 * build the stored path.
 */
#include "commands/projects.hpp"

#include "commands/project_scan.hpp"
#include "commands/stored_args.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <set>

namespace tollbrook::commands::projects {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::projects";
constexpr std::int32_t kRecentLimit = 10;

using wrangler::config::ProjectBindings;
using wrangler::config::WranglerConfig;

using DbGuard = Shared<database::AppDatabase>::Guard;

// The guard is moved out to the caller, who holds the database until it is destroyed. A failed
// lock is logged here, so callers only pass the error on.
Result<DbGuard> lock_db(const Db& db) {
  auto guard = db->lock();
  if (!guard) {
    const LockError error = LockError::database_lock();
    TB_ERROR(kLogTarget, "Failed to acquire database lock", {"error", error.display()});
    return TollError(error);
  }
  return std::move(*guard);
}

// The stored row with its bindings read now; a missing or broken
// configuration only marks the record.
ProjectInfo describe_stored(const database::Project& row) {
  // The record starts out marked as missing its configuration, and the mark is cleared only after
  // a file was found and parsed. Either failure still gives a usable record with empty bindings.
  ProjectInfo info{row.id, row.name, row.path, row.last_opened, {}, true};
  if (auto file = WranglerConfig::find_in_directory(row.path)) {
    auto config = WranglerConfig::from_file(*file);
    if (config.ok()) {
      info.bindings = ProjectBindings::from(*config);
      info.config_missing = false;
    }
  }
  return info;
}

// The caller words the log line for its file; the error returned carries the path and the cause.
Result<std::string> read_config_content(const std::filesystem::path& file,
                                        std::string_view log_message) {
  auto text = wrangler::config::read_project_file(file);
  if (!text.ok()) {
    const std::string& failure = text.error().detail();
    TB_ERROR(kLogTarget, log_message, {"path", file.string()}, {"error", failure});
    return ConfigError::read_failed(file.string(), failure);
  }
  return text;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ProjectInfo& p) {
  j = nlohmann::ordered_json{{"id", p.id},
                             {"name", p.name},
                             {"path", p.path},
                             {"last_opened", p.last_opened},
                             {"bindings", p.bindings},
                             {"config_missing", p.config_missing}};
}

std::string get_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The text takes 20 characters and a terminator. Its fixed width in UTC makes timestamps sort by
  // time when compared as text.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Builds a random version 4 UUID: 16 bytes give 32 hex digits, which with 4 hyphens and the
// terminator fill the 37 characters below.
std::string new_project_id() {
  unsigned char b[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on from the
  // bytes already filled.
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0)
      got += static_cast<std::size_t>(n);
  }
  // The version and variant bits are fixed and the rest stays random: 0xab in byte 6 becomes 0x4b,
  // and 0xff in byte 8 becomes 0xbf.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// Works on the text of the path alone: "/a/./b/../c/" becomes "/a/c". Links are not resolved, so a
// folder reached through a link counts as a different one. If the current folder cannot be
// determined, a relative path stays relative.
std::string project_identity(std::string_view path) {
  std::filesystem::path folder(path);
  if (folder.is_relative()) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (!error)
      folder = std::move(absolute);
  }
  std::string text = folder.lexically_normal().string();
  // Normalising keeps a trailing separator, which would make "/a" and "/a/" two projects; the size
  // test leaves the root as "/".
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return text;
}

Result<std::vector<ProjectInfo>> scan_projects(std::string directory, Db db) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0)
    return ValidationError::path_does_not_exist(directory);
  TB_DEBUG(kLogTarget, "Scanning directory for projects", {"directory", directory});

  std::vector<ProjectInfo> found;
  std::set<std::string> seen;
  std::optional<TollError> failure;
  // The walk cannot be stopped from the callback, so after a lock failure the remaining files are
  // passed over and the error is returned at the end.
  find_config_files(directory, [&](const std::filesystem::path& file) {
    if (failure || !file.has_parent_path())
      return;
    const std::string folder = project_identity(utils::lossy_utf8(file.parent_path().string()));
    // A folder holding both wrangler.toml and wrangler.json is listed at most once, by the file
    // the walk meets first.
    if (!seen.insert(folder).second)
      return;
    const std::string name = utils::lossy_utf8(file.filename().string());
    TB_DEBUG(kLogTarget, "Found wrangler config", {"file", name}, {"path", file.string()});
    auto config = WranglerConfig::from_file(file);
    // One broken configuration is logged and left out; it does not end the scan.
    if (!config.ok()) {
      TB_WARN(kLogTarget, "Failed to parse wrangler config", {"file", name},
              {"path", file.string()}, {"error", config.error().display()});
      return;
    }
    // The lock is taken for this lookup alone, so other commands can use the database while files
    // are walked and parsed. A lookup that fails counts as not stored.
    std::optional<database::Project> stored;
    {
      auto guard = lock_db(db);
      if (!guard.ok()) {
        failure = guard.error();
        return;
      }
      auto row = (*guard)->get_project_by_path(folder);
      if (row.ok())
        stored = *row;
    }
    ProjectInfo project;
    // A stored folder keeps its id and time. A new one gets an id that nothing here saves, so
    // another scan gives it a different one until it is added.
    project.id = stored ? stored->id : new_project_id();
    project.last_opened = stored ? stored->last_opened : get_timestamp();
    project.name = config->name;
    project.path = folder;
    project.bindings = ProjectBindings::from(*config);
    found.push_back(std::move(project));
  });
  if (failure)
    return *failure;
  TB_INFO(kLogTarget, "Scan complete - found projects", {"count", found.size()});
  return found;
}

Result<ProjectInfo> add_project(std::string path, Db db) {
  const auto file = WranglerConfig::find_in_directory(path);
  if (!file)
    return WranglerConfig::not_found_in(path, path);
  // The configuration is parsed before the lock is taken, so a folder without a usable one changes
  // nothing in the database.
  const auto config = TB_TRY(WranglerConfig::from_file(*file));

  const std::string folder = project_identity(path);
  // Held until the function returns, so no other holder of the lock can add the same folder
  // between the search for its rows and the save.
  auto guard = TB_TRY(lock_db(db));
  // A folder added again keeps its id, so the page's open project stays the
  // same one; rows stored under another spelling of the folder fold into it.
  auto rows = guard->get_recent_projects(std::numeric_limits<std::int32_t>::max());
  if (!rows.ok()) {
    TB_ERROR(kLogTarget, "Failed to save project", {"error", rows.error().detail()});
    return DatabaseError::save_failed(rows.error().detail());
  }
  std::optional<std::string> id;
  // Every row is compared by identity, since a lookup by exact path would miss other spellings.
  // With rows "/a/b" and "/a/b/" the first one listed gives its id and the other is deleted.
  for (const database::Project& stored : *rows) {
    if (project_identity(stored.path) != folder)
      continue;
    if (!id) {
      id = stored.id;
    } else if (auto removed = guard->delete_project(stored.id); !removed.ok()) {
      TB_ERROR(kLogTarget, "Failed to save project", {"error", removed.error().detail()});
      return DatabaseError::save_failed(removed.error().detail());
    }
  }
  // The name, path and time are renewed even when the id is an old one.
  database::Project row{id ? *id : new_project_id(), config.name, folder, get_timestamp()};
  if (auto saved = guard->add_project(row); !saved.ok()) {
    TB_ERROR(kLogTarget, "Failed to save project", {"error", saved.error().detail()});
    return DatabaseError::save_failed(saved.error().detail());
  }
  return ProjectInfo{row.id, row.name, row.path, row.last_opened, ProjectBindings::from(config),
                     false};
}

Result<std::optional<ProjectInfo>> get_project(std::string id, Db db) {
  std::optional<database::Project> row;
  {
    auto guard = TB_TRY(lock_db(db));
    auto found = guard->get_project(id);
    if (!found.ok()) {
      TB_ERROR(kLogTarget, "Failed to get project", {"error", found.error().detail()},
               {"project_id", id});
      return DatabaseError::sqlite_query_failed(found.error().detail());
    }
    row = std::move(found).value();
  }
  // An unknown id is a success with no project, which callers can tell from a failed query.
  if (!row)
    return std::optional<ProjectInfo>();
  return std::optional<ProjectInfo>(describe_stored(*row));
}

Result<std::vector<ProjectInfo>> get_recent_projects(Db db) {
  std::vector<database::Project> rows;
  {
    // Only the query runs under the lock; the configuration of each row is read after it is
    // released.
    auto guard = TB_TRY(lock_db(db));
    auto found = guard->get_recent_projects(kRecentLimit);
    if (!found.ok()) {
      TB_ERROR(kLogTarget, "Failed to get recent projects", {"error", found.error().detail()});
      return DatabaseError::sqlite_query_failed(found.error().detail());
    }
    rows = std::move(found).value();
  }
  std::vector<ProjectInfo> out;
  out.reserve(rows.size());
  for (const database::Project& row : rows)
    out.push_back(describe_stored(row));
  return out;
}

// Works on the database row alone and leaves the project's folder as it is.
Result<Unit> remove_project(std::string id, Db db) {
  auto guard = TB_TRY(lock_db(db));
  if (auto removed = guard->delete_project(id); !removed.ok()) {
    TB_ERROR(kLogTarget, "Failed to remove project", {"error", removed.error().detail()},
             {"project_id", id});
    return DatabaseError::delete_failed(removed.error().detail());
  }
  TB_INFO(kLogTarget, "Removed project from database", {"project_id", id});
  return Unit{};
}

Result<std::string> get_project_extra_args(std::string project_path, Db db) {
  auto guard = TB_TRY(lock_db(db));
  auto value = stored_args::load(*guard, project_path);
  if (!value.ok()) {
    TB_ERROR(kLogTarget, "Failed to get extra args", {"error", value.error().detail()});
    return DatabaseError::sqlite_query_failed(value.error().detail());
  }
  // Arguments that were never stored read as an empty string, not as an error.
  return value->value_or(std::string());
}

Result<Unit> set_project_extra_args(std::string project_path, std::string extra_args, Db db) {
  auto guard = TB_TRY(lock_db(db));
  if (auto saved = stored_args::save(*guard, project_path, extra_args); !saved.ok()) {
    // Empty text stands for removing the stored arguments, so a failure is reported as a failed
    // delete.
    if (extra_args.empty()) {
      TB_ERROR(kLogTarget, "Failed to delete extra args", {"error", saved.error().detail()});
      return DatabaseError::delete_failed(saved.error().detail());
    }
    TB_ERROR(kLogTarget, "Failed to save extra args", {"error", saved.error().detail()});
    return DatabaseError::save_failed(saved.error().detail());
  }
  TB_INFO(kLogTarget, "Saved extra args", {"project_path", project_path});
  return Unit{};
}

// wrangler.toml wins when both files exist. If it exists but cannot be read, its error is returned
// and wrangler.json is not tried.
Result<std::string> get_wrangler_config_content(std::string project_path) {
  struct stat info {};
  const std::filesystem::path toml = std::filesystem::path(project_path) / "wrangler.toml";
  if (::stat(toml.c_str(), &info) == 0)
    return read_config_content(toml, "Failed to read wrangler.toml");
  const std::filesystem::path json = std::filesystem::path(project_path) / "wrangler.json";
  if (::stat(json.c_str(), &info) == 0)
    return read_config_content(json, "Failed to read wrangler.json");
  return WranglerConfig::not_found_in(project_path, project_path);
}

}  // namespace tollbrook::commands::projects
