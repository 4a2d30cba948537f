/*
 * Records the paths the user picked and answers whether a later path is covered by them. Paths are
 * cleaned the same way when stored and when asked about, so different spellings of one path match.
 */
#include "shell/plugins/user_scope.hpp"

namespace tollbrook::shell {

namespace {

// "/a/./b/" and "/a/b" are one path; nothing is resolved on disk.
std::filesystem::path clean(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // Normalising keeps a trailing slash, so "/a/b/" loses it here; "/" has no relative part and
  // stays as it is.
  if (normal.has_relative_path() && !normal.has_filename())
    normal = normal.parent_path();
  return normal;
}

}  // namespace

void UserScope::allow_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.insert(clean(folder));
}

void UserScope::allow_write(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  writable_.insert(clean(file));
}

std::optional<std::filesystem::path> UserScope::folder_holding(
    const std::filesystem::path& path) const {
  const std::filesystem::path wanted = clean(path);
  std::lock_guard lock(mutex_);
  for (const auto& folder : folders_) {
    const auto rel = wanted.lexically_relative(folder);
    // Empty means the two cannot be related, such as a relative path against an absolute folder.
    if (rel.empty())
      continue;
    // For folder /a, the path /a/b gives "b" and matches, while /ab gives "../ab" and does not.
    if (rel == "." || *rel.begin() != "..")
      return folder;
  }
  return std::nullopt;
}

bool UserScope::may_write(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return writable_.contains(clean(file));
}

}  // namespace tollbrook::shell
