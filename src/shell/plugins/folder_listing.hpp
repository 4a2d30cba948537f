#pragma once

#include "utils/error.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tollbrook::shell {

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

// Lists `path`, which must lie at or under `root`, walking down from `root`
// one component at a time without following any symbolic link. Entries are
// sorted by name; a link is reported as a link, never as what it points to.
Result<std::vector<DirEntry>> list_folder_without_links(const std::filesystem::path& root,
                                                        const std::filesystem::path& path);

}  // namespace tollbrook::shell
