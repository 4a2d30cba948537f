/*
 * Lists one folder by opening each component from the root downwards, every step relative to the
 * descriptor opened just before it. The request is first checked as text, then the walk leaves one
 * open descriptor, which becomes a directory stream and is read to its end. Failures to open come
 * back as errors that name the folder.
 */
#include "shell/plugins/folder_listing.hpp"

#include "utils/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tollbrook::shell {

namespace {

using utils::UniqueFd;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// O_NOFOLLOW guards only the last component of what is opened, so a deeper path has to be opened
// one name at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Reads errno, so it must run right after the failed call.
TollError open_error(const std::filesystem::path& path) {
  if (errno == ELOOP || errno == ENOTDIR) {
    return TollError::io("not a folder (or reached through a link): " + path.string());
  }
  return TollError::io("cannot read folder " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Result<std::vector<DirEntry>> list_folder_without_links(const std::filesystem::path& root,
                                                        const std::filesystem::path& path) {
  const std::filesystem::path rel = path.lexically_normal().lexically_relative(root);
  // With root /a, the path /a/b/../c gives "c" and passes, while /a/../b gives "../b" and is
  // refused.
  if (rel.empty() || (rel != "." && *rel.begin() == "..")) {
    return TollError::custom("path is outside the folders you picked: " + path.string());
  }
  UniqueFd folder(::open(root.c_str(), kFolderFlags));
  if (folder.get() < 0)
    return open_error(root);
  for (const auto& part : rel) {
    if (part == "." || part.empty())
      continue;
    UniqueFd next(::openat(folder.get(), part.c_str(), kFolderFlags));
    if (next.get() < 0)
      return open_error(path);
    folder.reset(next.release());
  }
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder.get()));
  if (!dir)
    return open_error(path);
  folder.release();  // owned by the DIR now
  std::vector<DirEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat info {};
    // An entry removed since readdir returned it fails here and is left out of the list.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    entries.push_back(DirEntry{std::string(name), S_ISDIR(info.st_mode), S_ISREG(info.st_mode),
                               S_ISLNK(info.st_mode)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace tollbrook::shell
