/*
 * Walks a folder tree and reports wrangler configuration files through a callback. The starting
 * path is checked on its own first, then walk recurses through the listings, applying the same
 * name rules at each level.
 */
#include "commands/project_scan.hpp"

#include "utils/json_text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace tollbrook::commands::projects {

namespace {

// A child's depth is its level below the start. A folder at level 4 is still entered and its files
// count as level 5; a folder at level 5 is not.
constexpr int kMaxDepth = 5;

bool pruned(std::string_view raw_name) {
  const std::string name = utils::lossy_utf8(raw_name);
  return name.starts_with('.') || name == "node_modules";
}

bool is_config_name(std::string_view name) {
  return name == "wrangler.toml" || name == "wrangler.json";
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

void walk(const std::filesystem::path& dir, int child_depth,
          const std::function<void(const std::filesystem::path&)>& found) {
  // Each level keeps its listing open while it recurses, and the deleter closes it on every way
  // out.
  std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.c_str()));
  if (!listing)
    return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || pruned(name))
      continue;
    unsigned char type = entry->d_type;
    // Some file systems leave the type out of the listing, so it is asked for without following
    // links.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      // Whatever is neither folder nor regular file becomes DT_LNK, which matches no branch below.
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    const std::filesystem::path child = dir / name;
    if (type == DT_REG && is_config_name(name))
      found(child);
    else if (type == DT_DIR && child_depth < kMaxDepth)
      walk(child, child_depth + 1, found);
  }
}

// The starting folder's own name: its last component, ignoring trailing
// separators, or the whole text when it has none (such as "/").
std::string_view own_name(std::string_view path) {
  // "/a/b//" is cut to "/a/b" and gives "b"; the size test keeps "/" whole.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1)
    return path;
  return path.substr(slash + 1);
}

}  // namespace

void find_config_files(const std::string& directory,
                       const std::function<void(const std::filesystem::path&)>& found) {
  if (pruned(own_name(directory)))
    return;
  struct stat info {};
  // stat follows a link, which lets the starting path be one.
  if (::stat(directory.c_str(), &info) != 0)
    return;
  if (S_ISREG(info.st_mode)) {
    if (is_config_name(own_name(directory)))
      found(directory);
    return;
  }
  if (S_ISDIR(info.st_mode))
    walk(directory, 1, found);
}

}  // namespace tollbrook::commands::projects
