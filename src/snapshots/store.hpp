#pragma once

// Named full copies of a project's local state folder, kept in
// <project>/.wrangler/snapshots/<name>. A snapshot is made with SQLite's
// online backup for every database (consistent while the dev server writes)
// and restored by building the new state beside the live one and swapping
// it in with a rename, so an interrupted restore leaves the old state whole.

#include "snapshots/tree_copy.hpp"
#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::snapshots {

struct SnapshotInfo {
  std::string name;
  std::string created_at;  // "%Y-%m-%dT%H:%M:%SZ", UTC
  std::uint64_t size_bytes = 0;
  std::string path;
};
void to_json(nlohmann::ordered_json& j, const SnapshotInfo& v);

// Letters and digits (Unicode) and "-" stay, every other character becomes "_".
std::string sanitize_snapshot_name(std::string_view name);
std::string get_timestamp();

// Bytes below a folder; links to folders are followed once (a link back to an
// ancestor is not counted again), special files count nothing.
std::uint64_t get_dir_size(const std::filesystem::path& dir);

struct Store {
  std::filesystem::path state_dir;      // the live local state
  std::filesystem::path snapshots_dir;  // the store

  Result<SnapshotInfo> create(std::string_view name) const;
  Result<std::vector<SnapshotInfo>> list() const;  // newest first
  Status restore(std::string_view name) const;
  Status remove(std::string_view name) const;
  Result<std::uint32_t> remove_all() const;
  std::uint64_t state_size() const;
};

}  // namespace tollbrook::snapshots
