#pragma once

// The folders a restore makes beside the state folder, and their removal
// once the restore that made them is gone (killed half-way, say).

#include "utils/unique_fd.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tollbrook::snapshots {

// ".<state folder name>.restore-": a restore's new copy is this and six
// letters or digits, the old state set aside is this and "old".
std::string restore_prefix(const std::filesystem::path& state_dir);

// True for exactly the names restore_prefix describes.
bool is_restore_leftover(std::string_view name, std::string_view prefix);

// Held by a restore for all its work on the state's folder, so a sweep never
// takes what a running restore still needs. Closing releases it, as does
// the death of the process.
class RestoreLock {
 public:
  enum class Wait { Yes, No };
  RestoreLock(const std::filesystem::path& state_dir, Wait wait);
  bool held() const { return held_; }

 private:
  utils::UniqueFd fd_;
  bool held_ = false;
};

// Removes the leftovers of earlier restores beside `state_dir`: only
// folders (never what a link points to) whose names restore_prefix
// describes. The caller holds the RestoreLock.
void sweep_restore_leftovers(const std::filesystem::path& state_dir);

// The sweep for a caller outside a restore, a start for one: skipped while
// a restore runs. Nothing is reported; what cannot be removed stays.
void remove_restore_leftovers(const std::filesystem::path& state_dir);

}  // namespace tollbrook::snapshots
