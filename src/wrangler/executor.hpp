#pragma once

// Which program runs wrangler for a project, and the PATH its dev server gets.

#include "utils/error.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tollbrook::wrangler {

struct WranglerExecutor {
  enum class Kind { Direct, Npx };
  Kind kind = Kind::Direct;
  std::filesystem::path path;

  static WranglerExecutor direct(std::filesystem::path p) { return {Kind::Direct, std::move(p)}; }
  static WranglerExecutor npx(std::filesystem::path p) { return {Kind::Npx, std::move(p)}; }

  // Program and leading arguments.
  std::pair<std::string, std::vector<std::string>> to_command() const;
  // `Direct("/usr/bin/wrangler")`, for logs.
  std::string debug() const;
  bool operator==(const WranglerExecutor&) const = default;
};

// What the global search looks at; taken from the environment in production.
struct SearchEnv {
  std::string home;                 // $HOME, empty when unset
  std::optional<std::string> path;  // $PATH
};
SearchEnv current_search_env();

// Bin folders of Node versions installed by nvm and fnm, in listing order.
std::vector<std::filesystem::path> node_version_bins(const std::string& home);

// The install folders of Node package and version managers, then `inherited`.
std::string build_node_path(const std::string& home, const std::optional<std::string>& inherited);

// The first candidate that exists (or, for npx, can run wrangler without
// installing it). Runs child processes; call it outside every lock.
std::optional<WranglerExecutor> find_global_wrangler_executor(const SearchEnv& env);

// The project's own node_modules/.bin/wrangler, else the cached global search.
Result<WranglerExecutor> find_wrangler_for_project(const std::filesystem::path& project_path);
// The global search only; computed once per process.
Result<WranglerExecutor> find_wrangler_executor();

// CACHED_NODE_PATH: the PATH given to every dev server, computed once.
const std::string& cached_node_path();

// The PATH of a project's dev server: the node_modules/.bin folders of the
// project and of each parent folder up to the root, nearest first, as npm
// gives a package's scripts, then `node_path`. A build command then finds
// the project's own tools. A parent's folder counts only where no other user
// could have put it there or change it (trusted_tool_folder), under its real
// path.
std::string dev_server_path(const std::filesystem::path& project, const std::string& node_path);

// Answers of `wrangler --version`, one per executable file as it is now
// (resolved path and modification time). One probe runs at a time; callers
// that arrive meanwhile wait for it and share its answer, a failure included.
// Failures are not kept: the next call probes again.
class VersionCache {
 public:
  using Probe = std::function<Result<std::string>()>;
  Result<std::string> get(const std::filesystem::path& executable, const Probe& probe);

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool probing_ = false;                        // guarded by mutex_
  std::uint64_t probes_done_ = 0;               // guarded by mutex_
  std::string last_key_;                        // guarded by mutex_
  std::optional<Result<std::string>> last_;     // guarded by mutex_
  std::map<std::string, std::string> answers_;  // guarded by mutex_
};

// `wrangler --version` through `executor`, 20 s at most: the last word of
// its output. Runs a child process; call it outside every lock.
Result<std::string> run_wrangler_version(const WranglerExecutor& executor);

// The version of the global executor, through one process-wide cache.
Result<std::string> probe_wrangler_version();

// The version of the wrangler a start of the project runs (its own
// node_modules/.bin/wrangler, else the global one), through the same cache.
Result<std::string> probe_project_wrangler_version(const std::filesystem::path& project_path);

// The last white-space-separated word of `wrangler --version` output.
std::string version_from_output(const std::string& out);

}  // namespace tollbrook::wrangler
