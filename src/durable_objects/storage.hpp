#pragma once

// Reading and editing the stored entries of Durable Object instances straight
// from the runtime's SQLite files. Reads open a file read-only, writes open it
// without create, so a mistyped id never leaves an empty database behind.

#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::durable_objects {

struct DOInstance {
  std::string id;
  std::string class_name;
  std::string file_path;
  std::uint64_t size_bytes = 0;
  std::uint32_t key_count = 0;
  bool operator==(const DOInstance&) const = default;
};

struct DOStorageEntry {
  std::string key;
  std::string value_preview;
  std::string value_hex;
  std::uint64_t value_size = 0;
  bool operator==(const DOStorageEntry&) const = default;
};

struct DOAlarm {
  std::optional<std::int64_t> scheduled_time;  // ms since the epoch
  bool operator==(const DOAlarm&) const = default;
};

// A table the object made through the SQL API; none of it is in the entries.
struct DOSqlTable {
  std::string name;
  std::optional<std::uint64_t> row_count;  // none when it cannot be counted
  bool operator==(const DOSqlTable&) const = default;
};

struct DOStateSnapshot {
  std::string instance_id;
  std::string class_name;
  std::vector<DOStorageEntry> entries;
  std::optional<DOAlarm> alarm;
};

void to_json(nlohmann::ordered_json& j, const DOInstance& v);
void to_json(nlohmann::ordered_json& j, const DOStorageEntry& v);
void to_json(nlohmann::ordered_json& j, const DOAlarm& v);
void to_json(nlohmann::ordered_json& j, const DOStateSnapshot& v);
void to_json(nlohmann::ordered_json& j, const DOSqlTable& v);

// Every instance of the wrapper worker's class folders, in listing order. A
// file that cannot be read counts 0 keys; a folder that cannot be listed
// fails the whole listing.
Result<std::vector<DOInstance>> list_instances(const std::filesystem::path& do_state_dir);

// All entries ordered by key; a file without the entries table has none.
Result<std::vector<DOStorageEntry>> read_entries(const std::filesystem::path& file);
// The alarm; none when the file or its metadata table has none.
Result<DOAlarm> read_alarm(const std::filesystem::path& file);
// The object's own SQL tables by name, without the runtime's internal ones;
// what the entries, the export and the import never hold.
Result<std::vector<DOSqlTable>> read_sql_tables(const std::filesystem::path& file);
Status delete_key(const std::filesystem::path& file, const std::string& key);
Status clear_entries(const std::filesystem::path& file);

// The export document, pretty-printed.
std::string export_document(const DOStateSnapshot& snapshot);
// One entry of an import, its value decoded.
struct ImportRow {
  std::string key;
  std::string value;
};
// Reads a whole export document and decodes every value; nothing is written.
Result<std::vector<ImportRow>> read_import_document(std::string_view json_text);
// Replaces all entries with the rows in one transaction: all or nothing.
Status replace_entries(const std::filesystem::path& file, const std::vector<ImportRow>& rows);

}  // namespace tollbrook::durable_objects
