#pragma once

// The registry of dev servers this application started, kept on disk so that
// the next run can adopt or clean them up, and the lock that keeps a second
// instance of the application from touching them.

#include "utils/unique_fd.hpp"
#include "wrangler/status.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::registry {

struct TrackedProcess {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string project_path;
  ProcessMode mode = ProcessMode::Managed;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;
  bool operator==(const TrackedProcess&) const = default;
};

std::optional<std::filesystem::path> tracking_file_path();
std::optional<std::filesystem::path> legacy_pid_file_path();

// None when the text is not a registry (bad JSON, a repeated key, a missing
// or mistyped member, an integer out of range).
std::optional<std::vector<TrackedProcess>> parse_tracked_processes(std::string_view text);
std::string serialize_tracked_processes(const std::vector<TrackedProcess>& entries);

// Empty on any failure; an unparsable file is logged and left as it is.
std::vector<TrackedProcess> load_tracked_processes();
// Best effort: a temporary file beside the registry, renamed into place.
void rewrite_tracking_file(const std::vector<TrackedProcess>& entries);

// Pids of the legacy pid file: one decimal per line, "+" allowed, others skipped.
std::set<std::uint32_t> parse_legacy_pids(std::string_view text);

// An exclusive lock on a file in the data folder, held for the life of the
// value. A second running instance cannot take it.
class InstanceLock {
 public:
  static Result<InstanceLock> acquire();
  static Result<InstanceLock> acquire_at(const std::filesystem::path& dir);

 private:
  explicit InstanceLock(utils::UniqueFd fd) : fd_(std::move(fd)) {}
  utils::UniqueFd fd_;
};

}  // namespace tollbrook::wrangler::registry
