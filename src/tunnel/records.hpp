#pragma once

// The cloudflared children this application started, kept on disk so that
// a later run can stop the ones an earlier run left behind. A child is named
// by pid, start time and the file it runs: nothing else is ever signalled,
// and no process is looked up by its name.

#include "process/proc.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::tunnel {

struct TunnelRecord {
  process::proc::ProcessId id;
  std::string project_path;
  // What /proc/<pid>/exe named when the child started; empty in records of
  // older versions, which are never signalled.
  std::string executable;

  // Still the recorded child: same start time and same executable.
  bool still_running() const;
};

// <data>/tollbrook/.tollbrook_tunnels.json; none without a home folder.
std::optional<std::filesystem::path> default_records_file();

class TunnelRecords {
 public:
  explicit TunnelRecords(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  // Empty when the file is missing or unreadable.
  std::vector<TunnelRecord> load() const;
  void add(const TunnelRecord& record) const;
  void remove(pid_t pid) const;
  void clear() const;

 private:
  void save(const std::vector<TunnelRecord>& records) const;
  std::optional<std::filesystem::path> file_;
};

}  // namespace tollbrook::tunnel
