#pragma once

// File reading and whole-file replacement shared by the workspace commands
// (.dev.vars and wrangler.toml edits).

#include "utils/error.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::commands::files {

// The system's text for an errno value, e.g. "No such file or directory (os error 2)".
std::string io_error_text(int error_number);

// What went wrong reading or writing a file: the I/O error's text.
struct IoFailure {
  std::string text;
};

// Reads the whole file as UTF-8 text (links followed). A folder, a missing
// file or bytes that are not UTF-8 are failures.
Result<std::string> read_utf8_file(const std::filesystem::path& path, IoFailure& failure);

// Replaces the file's contents by writing a temporary file beside it (beside
// the link's target when the path is a symbolic link), syncing it and renaming
// it over the old one, so a failed write never leaves a partial file. An
// existing file keeps its permission bits; a new file gets `new_file_mode`.
std::optional<IoFailure> replace_file(const std::filesystem::path& path, std::string_view contents,
                                      mode_t new_file_mode);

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
  int fd_ = -1;
};

}  // namespace tollbrook::commands::files
