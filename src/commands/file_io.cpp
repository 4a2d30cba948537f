/*
 * Takes and drops the advisory lock on a project's folder that keeps overlapping edits apart.
 */
#include "commands/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tollbrook::commands::files {

ProjectEditLock::ProjectEditLock(const std::string& project_path)
    : fd_(::open(project_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.valid())
    return;
  // A signal can interrupt the wait, so only that failure is retried.
  while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Closing the descriptor releases the lock.
ProjectEditLock::~ProjectEditLock() = default;

}  // namespace tollbrook::commands::files
