/*
 * Stores the started child processes as a JSON array in one file and decides whether an entry
 * still names the same live process. add() and remove() both load the whole list, change it in
 * memory and pass it to save(), which replaces the file. Nothing here takes a lock, so calls that
 * change the list must not overlap. Without a file path, loading gives an empty list and saving
 * does nothing.
 */
#include "tunnel/records.hpp"

#include "utils/files.hpp"
#include "utils/paths.hpp"

#include <nlohmann/json.hpp>

namespace tollbrook::tunnel {

std::optional<std::filesystem::path> default_records_file() {
  auto dir = utils::paths::app_data_dir();
  if (!dir)
    return std::nullopt;
  return *dir / ".tollbrook_tunnels.json";
}

bool TunnelRecord::still_running() const {
  // A pid reused within the same clock tick, or a record that cannot tell
  // which file ran, is not trusted with a signal.
  return !executable.empty() && id.still_same() && process::proc::executable(id.pid) == executable;
}

std::vector<TunnelRecord> TunnelRecords::load() const {
  std::vector<TunnelRecord> records;
  if (!file_)
    return records;
  auto text = utils::files::read_file(*file_, 1 << 20);
  if (!text.ok())
    return records;
  // With exceptions off, malformed text parses to a discarded value, which is no array and so
  // gives the empty list.
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_array())
    return records;
  for (const auto& entry : parsed) {
    if (!entry.is_object() || !entry.value("pid", nlohmann::json()).is_number_unsigned() ||
        !entry.value("start_time", nlohmann::json()).is_number_unsigned())
      continue;
    TunnelRecord record;
    record.id.pid = entry["pid"].get<pid_t>();
    record.id.start_time = entry["start_time"].get<unsigned long long>();
    record.project_path = entry.value("project", "");
    if (const auto exe = entry.value("executable", nlohmann::json()); exe.is_string())
      record.executable = exe.get<std::string>();
    // To kill(), pid 0 and negative pids mean process groups, and 1 is init, so such entries are
    // dropped.
    if (record.id.pid > 1)
      records.push_back(std::move(record));
  }
  return records;
}

void TunnelRecords::save(const std::vector<TunnelRecord>& records) const {
  if (!file_)
    return;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : records) {
    out.push_back({{"pid", r.id.pid},
                   {"start_time", r.id.start_time},
                   {"project", r.project_path},
                   {"executable", r.executable}});
  }
  utils::paths::create_private_dir(file_->parent_path());
  // Best effort: a failed write leaves the earlier list whole.
  utils::files::replace_file(*file_, out.dump(), {.mode = 0600});
}

void TunnelRecords::add(const TunnelRecord& record) const {
  auto records = load();
  // A live pid has one owner, so an older entry with this pid is stale.
  std::erase_if(records, [&](const TunnelRecord& r) { return r.id.pid == record.id.pid; });
  records.push_back(record);
  save(records);
}

void TunnelRecords::remove(pid_t pid) const {
  auto records = load();
  const auto before = records.size();
  std::erase_if(records, [&](const TunnelRecord& r) { return r.id.pid == pid; });
  if (records.size() != before)
    save(records);
}

void TunnelRecords::clear() const {
  save({});
}

}  // namespace tollbrook::tunnel
