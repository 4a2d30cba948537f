/*
 * Builds a page of workflow instances by reading the SQLite files directly. It first collects
 * candidate files from the workflow folders and works out each one's binding, then opens each
 * candidate to get an id and a creation time, dropping those without an id. What remains is sorted
 * and cut to the requested page, and only that page's files are opened again for status, output or
 * error. Most failures on a single file or on the project configuration are absorbed, so one bad
 * file doesn't stop the listing.
 */
#include "wrangler/workflow_state.hpp"

#include "database/sqlite.hpp"
#include "durable_objects/v8_value.hpp"
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "utils/json_text.hpp"
#include "wrangler/config/config.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>

namespace tollbrook::wrangler::workflow_state {

namespace fs = std::filesystem;
namespace v8 = durable_objects::v8;
using database::Connection;
using database::SqliteError;
using database::Statement;

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::commands::wrangler";
constexpr std::string_view kFolderPrefix = "miniflare-workflows-";
constexpr std::string_view kSuffix = ".sqlite";

struct Candidate {
  fs::path file;
  std::string workflow_name;
  std::string binding;
  std::uint64_t modified = 0;  // seconds
};

// An instance that can be listed: its id and creation time are readable.
struct Readable {
  // Points into the candidate vector, which must outlive this record and must not grow while it is
  // in use.
  const Candidate* candidate;
  std::string id;
  std::int64_t created_ms;  // for ordering
  std::uint64_t created_s;
};

// Built once, on first use. It matches lowercase hex only.
const RE2& uuid_regex() {
  static const RE2 regex("([a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12})");
  return regex;
}

std::string text_of(const fs::path& path) {
  return utils::lossy_utf8(path.native());
}

std::uint64_t modified_seconds(const fs::path& file) {
  std::error_code ec;
  const auto time = fs::last_write_time(file, ec);
  if (ec)
    return 0;
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A configured workflow of the same name supplies the binding. Otherwise it is derived from the
// name: "my-flow" becomes "MY_FLOW".
std::string binding_for(const std::string& workflow_name,
                        const std::optional<config::WranglerConfig>& config) {
  if (config) {
    for (const auto& workflow : config->workflows) {
      if (workflow.name == workflow_name)
        return workflow.binding;
    }
  }
  std::string binding = workflow_name;
  // The cast to unsigned char is needed because toupper() is undefined for negative values, which
  // bytes above 127 can be as plain char.
  for (char& c : binding)
    c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return binding;
}

// A configuration that fails to parse counts the same as none, so the listing goes on with
// bindings derived from folder names.
std::optional<config::WranglerConfig> project_config(const fs::path& project_path) {
  const auto file = config::WranglerConfig::find_in_directory(project_path);
  if (!file)
    return std::nullopt;
  auto parsed = config::WranglerConfig::from_file(*file);
  if (!parsed)
    return std::nullopt;
  return std::move(parsed).value();
}

// The first column of the one row of `sql`, as bytes; none on any failure.
std::optional<std::string> single_blob(Connection& db, std::string_view sql) {
  auto prepared = db.prepare(sql);
  auto* statement = std::get_if<Statement>(&prepared);
  if (statement == nullptr)
    return std::nullopt;
  // Only the first row is looked at. No row, a step error and a value that isn't a blob all end as
  // none.
  auto row = statement->step();
  if (!std::holds_alternative<bool>(row) || !std::get<bool>(row) ||
      statement->column_type(0) != SQLITE_BLOB)
    return std::nullopt;
  return statement->column_blob(0);
}

std::optional<std::string> single_text(Connection& db, std::string_view sql) {
  auto prepared = db.prepare(sql);
  auto* statement = std::get_if<Statement>(&prepared);
  if (statement == nullptr)
    return std::nullopt;
  auto row = statement->step();
  if (!std::holds_alternative<bool>(row) || !std::get<bool>(row))
    return std::nullopt;
  auto text = statement->column_text(0);
  if (auto* value = std::get_if<std::string>(&text))
    return std::move(*value);
  return std::nullopt;
}

// Read-only mode also keeps SQLite from creating a file that has vanished since the directory was
// read. NOMUTEX means a connection must not be used by two threads at once; here each one stays
// local to a single loop turn.
std::optional<Connection> open_read_only(const fs::path& file) {
  auto opened = Connection::open(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (auto* connection = std::get_if<Connection>(&opened))
    return std::move(*connection);
  return std::nullopt;
}

std::optional<v8::V8Value> decode(const std::string& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return v8::decode_value(v8::Bytes(data, bytes.size())).value;
}

// The result points into `value` and is valid only as long as that lives. It is null when `value`
// is not an object or lacks the key.
const v8::V8Value* member(const v8::V8Value& value, std::string_view name) {
  const auto* object = value.get<v8::V8Value::Object>();
  if (object == nullptr)
    return nullptr;
  for (const auto& [key, item] : *object) {
    if (key == name)
      return &item;
  }
  return nullptr;
}

// "2026-12-18T03:22:22.442Z" as milliseconds since the epoch.
std::optional<std::int64_t> iso_millis(const std::string& text) {
  std::tm tm{};
  int millis = 0;
  int used = 0;
  // %n is not counted in the result, so seven means that all the numbers were read. `used` stays 0
  // unless the final Z matched, and the size check then also refuses trailing text. A time without
  // milliseconds gives none.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis, &used) != 7 ||
      static_cast<std::size_t>(used) != text.size())
    return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm() reads the fields as UTC; mktime() would shift them by the local time zone.
  const std::time_t seconds = ::timegm(&tm);
  // Refuses times before 1970 along with the -1 that timegm() returns on failure.
  if (seconds < 0)
    return std::nullopt;
  return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

// The id and creation time from INSTANCE_METADATA. The file's modification
// time changes at every step, so it stands in only when the metadata has no
// creation time.
std::optional<Readable> read_identity(Connection& db, const Candidate& candidate) {
  // A file without the _cf_KV table fails the prepare and is passed over.
  auto metadata = single_blob(db, "SELECT value FROM _cf_KV WHERE key='INSTANCE_METADATA'");
  if (!metadata)
    return std::nullopt;
  std::optional<std::string> id;
  std::optional<std::int64_t> created;
  if (auto decoded = decode(*metadata)) {
    if (const auto* instance = member(*decoded, "instance")) {
      if (const auto* text = member(*instance, "id"); text && text->get<std::string>())
        id = *text->get<std::string>();
      if (const auto* text = member(*instance, "created_on"); text && text->get<std::string>())
        created = iso_millis(*text->get<std::string>());
    }
  }
  // Without a decoded id, the first UUID found in the raw bytes is used. If there is none either,
  // the file is left out of both the list and the total.
  if (!id) {
    std::string found;
    if (!RE2::PartialMatch(utils::lossy_utf8(*metadata), uuid_regex(), &found))
      return std::nullopt;
    id = std::move(found);
  }
  const std::int64_t created_ms =
      created.value_or(static_cast<std::int64_t>(candidate.modified) * 1000);
  return Readable{&candidate, std::move(*id), created_ms,
                  static_cast<std::uint64_t>(created_ms / 1000)};
}

// Reads a JSON object from the first column of the first row and returns a copy of one member,
// since the parsed document ends with this call. When a key is repeated, the last one counts.
std::optional<utils::strict_json::Value> state_member(Connection& db, std::string_view sql,
                                                      std::string_view name) {
  auto text = single_text(db, sql);
  if (!text)
    return std::nullopt;
  auto parsed = utils::strict_json::parse(*text, {utils::strict_json::DuplicateKeys::KeepLast});
  if (!parsed || !parsed.value().is_object())
    return std::nullopt;
  const auto* found = parsed.value().find(name);
  if (found == nullptr)
    return std::nullopt;
  return *found;
}

// Fills in the status first, since its name decides which row is read: output for "complete",
// error for "errored". With other statuses both stay empty, and a missing row or member leaves its
// field empty too.
void read_outcome(Connection& db, WorkflowInstanceInfo& info) {
  info.status = status_name(
      single_blob(db, "SELECT value FROM _cf_KV WHERE key='ENGINE_STATUS'").value_or(""));
  if (info.status == "complete") {
    info.output = state_member(db, "SELECT metadata FROM states WHERE event=2 LIMIT 1", "result");
  } else if (info.status == "errored") {
    if (auto error =
            state_member(db, "SELECT metadata FROM states WHERE event=3 LIMIT 1", "error")) {
      // An error object with a string message yields just that text: {"message":"boom"} gives
      // boom. Other values are kept whole as JSON text.
      const auto* message = error->is_object() ? error->find("message") : nullptr;
      info.error = message && message->is_string() ? message->as_string()
                                                   : utils::dump_json(error->to_json());
    }
  }
}

// Only a failure to open the top directory is an error. A failure later in the walk ends it and
// keeps what was found so far.
Result<std::vector<Candidate>> find_candidates(const fs::path& workflows_dir,
                                               const fs::path& project_path,
                                               const std::optional<std::string>& binding) {
  std::error_code ec;
  fs::directory_iterator folders(workflows_dir, ec);
  if (ec) {
    TB_ERROR(kLogTarget, "Failed to read workflows directory", {"path", text_of(workflows_dir)},
             {"error", ec.message()});
    return ProcessError::command_failed("read workflows directory", ec.message());
  }
  const auto config = project_config(project_path);
  std::vector<Candidate> found;
  for (fs::directory_iterator end; folders != end; folders.increment(ec)) {
    if (ec)
      break;
    const std::string name = folders->path().filename().string();
    // A folder name that lossy_utf8() would change is skipped, so the workflow names returned are
    // exactly those on disk.
    if (!folders->is_directory(ec) || !name.starts_with(kFolderPrefix) ||
        utils::lossy_utf8(name) != name)
      continue;
    // "miniflare-workflows-my-flow" leaves "my-flow".
    const std::string workflow_name = name.substr(kFolderPrefix.size());
    std::string resolved = binding_for(workflow_name, config);
    if (binding && resolved != *binding)
      continue;
    // Kept apart from `ec`, so a workflow folder that can't be read yields no files but doesn't
    // end the outer walk.
    std::error_code inner;
    for (fs::directory_iterator files(folders->path(), inner), stop; !inner && files != stop;
         files.increment(inner)) {
      const std::string file = files->path().filename().string();
      if (!file.ends_with(kSuffix) || file.find("-shm") != std::string::npos ||
          file.find("-wal") != std::string::npos || utils::lossy_utf8(file) != file)
        continue;
      found.push_back({files->path(), workflow_name, resolved, modified_seconds(files->path())});
    }
  }
  return found;
}

// Stops at the maximum instead of wrapping. With a first index of 3 and the largest possible
// limit, a wrapped sum would be 2, an end before the start and so an empty page.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

std::string status_name(const std::string& engine_status) {
  // The position is the status code, so the order must not change. read_outcome() compares against
  // "complete" and "errored", so those spellings must stay in step with it.
  static constexpr std::array<std::string_view, 8> kNames = {
      "queued",     "running",  "paused",          "errored",
      "terminated", "complete", "waitingForPause", "waiting"};
  if (auto value = decode(engine_status)) {
    // Both bounds are checked before the code is used as an index: 5 gives "complete", while -1
    // and 8 fall through to "unknown".
    if (const auto* code = value->get<std::int64_t>();
        code && *code >= 0 && *code < static_cast<std::int64_t>(kNames.size()))
      return std::string(kNames[static_cast<std::size_t>(*code)]);
  }
  return "unknown";
}

Result<WorkflowInstancesResult> list_instances(const fs::path& project_path,
                                               const fs::path& persist_dir,
                                               const std::optional<std::string>& binding,
                                               std::optional<std::uint64_t> limit,
                                               std::optional<std::uint64_t> offset) {
  const fs::path workflows_dir = persist_dir / "v3" / "workflows";
  std::error_code ec;
  (void)fs::status(workflows_dir, ec);
  // Any error from status() ends here as an empty page, not just a missing folder. A folder that
  // exists but can't be opened gets past this and fails in find_candidates().
  if (ec) {
    TB_DEBUG(kLogTarget, "Workflows directory does not exist", {"path", text_of(workflows_dir)});
    return WorkflowInstancesResult{};
  }
  const auto candidates = TB_TRY(find_candidates(workflows_dir, project_path, binding));

  // `total` counts what would be listed, so every file is opened once for
  // its identity; only the page's files are read further.
  std::vector<Readable> readable;
  readable.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    auto db = open_read_only(candidate.file);
    if (!db)
      continue;
    if (auto identity = read_identity(*db, candidate))
      readable.push_back(std::move(*identity));
  }
  // Newest first; instances with equal times keep the order in which the directory walk found
  // them.
  std::stable_sort(readable.begin(), readable.end(), [](const Readable& a, const Readable& b) {
    return a.created_ms > b.created_ms;
  });

  WorkflowInstancesResult result;
  result.total = readable.size();
  // An offset past the end is cut to the total, giving an empty page that still reports the total.
  // With 25 instances, offset 20 and limit 10 the page runs from 20 to 25 and has_more is false;
  // offset 10 ends at 20 and has_more is true.
  const std::uint64_t first = std::min<std::uint64_t>(offset.value_or(0), result.total);
  const std::uint64_t end =
      std::min<std::uint64_t>(saturating_add(first, limit.value_or(kDefaultLimit)), result.total);
  result.has_more = end < result.total;
  for (std::uint64_t i = first; i < end; ++i) {
    const Readable& item = readable[i];
    WorkflowInstanceInfo info{item.id,
                              item.candidate->workflow_name,
                              item.candidate->binding,
                              item.created_s,
                              "unknown",
                              std::nullopt,
                              std::nullopt};
    // If the file can't be opened this second time, the instance is still listed, with status
    // "unknown", so the page keeps the length worked out above.
    if (auto db = open_read_only(item.candidate->file))
      read_outcome(*db, info);
    result.instances.push_back(std::move(info));
  }
  TB_DEBUG(kLogTarget, "Found workflow instances", {"count", result.instances.size()},
           {"total", result.total}, {"has_more", result.has_more});
  return result;
}

// Absent values are written as null rather than left out, so an instance has the same keys
// whatever its status.
void to_json(nlohmann::ordered_json& j, const WorkflowInstanceInfo& info) {
  j = nlohmann::ordered_json::object();
  j["id"] = info.id;
  j["workflow_name"] = info.workflow_name;
  j["binding"] = info.binding;
  j["created_at"] = info.created_at ? nlohmann::ordered_json(*info.created_at) : nullptr;
  j["status"] = info.status;
  j["output"] = info.output ? info.output->to_json() : nullptr;
  j["error"] = info.error ? nlohmann::ordered_json(*info.error) : nullptr;
}

void to_json(nlohmann::ordered_json& j, const WorkflowInstancesResult& result) {
  j = nlohmann::ordered_json::object();
  // The JSON library converts the vector by calling the overload above for each element.
  j["instances"] = result.instances;
  j["total"] = result.total;
  j["has_more"] = result.has_more;
}

}  // namespace tollbrook::wrangler::workflow_state
