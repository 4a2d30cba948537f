#pragma once

// How the workspace commands edit a project's own files (.dev.vars and
// wrangler.toml edits).

#include "utils/files.hpp"
#include "utils/unique_fd.hpp"

#include <sys/types.h>

#include <string>

namespace tollbrook::commands::files {

// A project file is edited where it really lies (a symbolic link's target)
// and keeps its permission bits; a new one gets `new_file_mode`.
inline utils::files::ReplaceOptions project_file_write(mode_t new_file_mode) {
  return {.follow_links = true, .keep_existing_mode = true, .mode = new_file_mode};
}

// Serialises edits of one project's files across threads: an exclusive lock
// on the project folder, held for the object's lifetime. A folder that cannot
// be opened gives no lock (the edit then fails on its own).
class ProjectEditLock {
 public:
  explicit ProjectEditLock(const std::string& project_path);
  ~ProjectEditLock();
  ProjectEditLock(const ProjectEditLock&) = delete;
  ProjectEditLock& operator=(const ProjectEditLock&) = delete;

 private:
  utils::UniqueFd fd_;
};

}  // namespace tollbrook::commands::files
