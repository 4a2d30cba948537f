#include "wrangler/tool_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace tollbrook::wrangler {

namespace {

enum class Sticky { Allowed, Refused };

// A real folder of this user or root that no one else can change; a sticky
// one still lets others add entries, but never rename or remove ours.
bool closed_folder(const std::filesystem::path& path, Sticky sticky) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return false;
  if (info.st_uid != ::geteuid() && info.st_uid != 0)
    return false;
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write || (sticky == Sticky::Allowed && (info.st_mode & S_ISVTX) != 0);
}

}  // namespace

bool trusted_tool_folder(const std::filesystem::path& folder) {
  const auto modules = folder / "node_modules";
  if (!closed_folder(modules, Sticky::Refused) || !closed_folder(modules / ".bin", Sticky::Refused))
    return false;
  for (auto above = folder;; above = above.parent_path()) {
    if (!closed_folder(above, Sticky::Allowed))
      return false;
    if (!above.has_relative_path())
      return true;
  }
}

}  // namespace tollbrook::wrangler
