#pragma once

// The file-system scope: only what the user picked in a dialog. Folders from
// an open dialog may be listed at or under; paths from a save dialog may be
// written. Shared by the page's calls on any thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tollbrook::shell {

class UserScope {
 public:
  void allow_folder(const std::filesystem::path& folder);
  void allow_write(const std::filesystem::path& file);

  // The picked folder that holds `path` (at or under it), if any.
  std::optional<std::filesystem::path> folder_holding(const std::filesystem::path& path) const;
  bool may_write(const std::filesystem::path& file) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> folders_;   // guarded by mutex_
  std::set<std::filesystem::path> writable_;  // guarded by mutex_
};

}  // namespace tollbrook::shell
