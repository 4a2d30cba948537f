/*
 * Deletes the folders an interrupted restore left beside the state folder, and provides the lock
 * that keeps such a sweep away from a running restore. A restore creates its own RestoreLock and
 * then calls sweep_restore_leftovers; other callers use remove_restore_leftovers, which tries the
 * lock without waiting and gives up if it is taken.
 */
#include "snapshots/restore_leftovers.hpp"

#include "logging/log.hpp"
#include "snapshots/tree_copy.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace tollbrook::snapshots {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "tollbrook_lib::commands::snapshots";
constexpr std::size_t kTempSuffixLength = 6;  // mkdtemp's XXXXXX
constexpr std::string_view kOldSuffix = "old";

// A bare name such as "state" has no parent, and an empty path could not be opened, hence ".".
fs::path folder_of(const fs::path& state_dir) {
  return state_dir.has_parent_path() ? state_dir.parent_path() : fs::path(".");
}

}  // namespace

std::string restore_prefix(const fs::path& state_dir) {
  return "." + state_dir.filename().string() + ".restore-";
}

// After the prefix ".state.restore-", "old" and "aB3x9Z" match; "older" and "aB3-9Z" do not.
bool is_restore_leftover(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix))
    return false;
  const std::string_view suffix = name.substr(prefix.size());
  if (suffix == kOldSuffix)
    return true;
  return suffix.size() == kTempSuffixLength &&
         std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The lock sits on the folder itself, which must therefore exist. O_CLOEXEC keeps a program
// started meanwhile from inheriting the descriptor and the lock with it.
RestoreLock::RestoreLock(const fs::path& state_dir, Wait wait)
    : fd_(::open(folder_of(state_dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.valid())
    return;
  const int operation = wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB;
  int result = 0;
  // A signal can interrupt the wait, which then starts again; a lock already taken under LOCK_NB
  // ends the loop with held_ false.
  while ((result = ::flock(fd_.get(), operation)) != 0 && errno == EINTR) {
  }
  held_ = result == 0;
}

void sweep_restore_leftovers(const fs::path& state_dir) {
  const fs::path folder = folder_of(state_dir);
  const std::string prefix = restore_prefix(state_dir);
  int error_number = 0;
  const auto names = detail::names_in(folder, error_number);
  if (!names)
    return;
  for (const auto& name : *names) {
    if (!is_restore_leftover(name, prefix))
      continue;
    const fs::path path = folder / name;
    struct stat own {};
    // lstat does not follow links, so a link with a matching name is left alone.
    if (::lstat(path.c_str(), &own) != 0 || !S_ISDIR(own.st_mode))
      continue;
    std::error_code ec;
    fs::remove_all(path, ec);  // links inside are removed, never followed
    if (ec) {
      TB_WARN(kLogTarget, "Could not remove what an earlier restore left",
              {"path", detail::text_of(path)}, {"error", ec.message()});
    } else {
      TB_INFO(kLogTarget, "Removed what an earlier restore left", {"path", detail::text_of(path)});
    }
  }
}

void remove_restore_leftovers(const fs::path& state_dir) {
  const RestoreLock lock(state_dir, RestoreLock::Wait::No);
  if (lock.held())
    sweep_restore_leftovers(state_dir);
}

}  // namespace tollbrook::snapshots
