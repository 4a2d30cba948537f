#include "wrangler/console.hpp"

#include "logging/log.hpp"
#include "process/lines.hpp"
#include "utils/paths.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace tollbrook::wrangler::console {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::console";

struct ProjectLogs {
  std::string path;                // as first given, for the eviction event
  std::deque<ConsoleLog> entries;  // newest first
  // The run's first "[ERROR]" line once the bound has dropped it: a crashing
  // helper's dump can push out the one line that says what failed.
  std::optional<ConsoleLog> dropped_error;
};

bool holds_text(const ConsoleLog& log, std::string_view text);

// CONSOLE_LOGS and LOG_COUNTER: process-wide, each behind its own mutex.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, ProjectLogs>& store() {
  static std::map<std::string, ProjectLogs> logs;
  return logs;
}
struct RunState {
  RunId id = 0;
  int open_readers = 0;  // readers of this run whose stream has not ended yet
  bool ready_announced = false;
};

// Wrangler's line once its server takes requests: "Ready on http://...".
constexpr std::string_view kReadyLine = "Ready on ";
// The current run of each project that has been started; guarded by store_mutex().
std::map<std::string, RunState>& runs() {
  static std::map<std::string, RunState> current;
  return current;
}
// Signalled under store_mutex() when a reader of a run ends.
std::condition_variable& reader_ended() {
  static std::condition_variable ended;
  return ended;
}
RunId& last_run() {
  static RunId value = 0;
  return value;
}
std::mutex& counter_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::uint64_t& counter() {
  static std::uint64_t value = 0;
  return value;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
      return false;
  }
  return true;
}

}  // namespace

template <class J>
J log_json(const ConsoleLog& log) {
  return J{{"id", log.id},
           {"timestamp", log.timestamp},
           {"level", log.level},
           {"message", log.message},
           {"source", log.source}};
}

template <class J>
J result_json(const ConsoleLogsResult& result) {
  J logs = J::array();
  for (const auto& log : result.logs)
    logs.push_back(log_json<J>(log));
  return J{{"logs", std::move(logs)}, {"total", result.total}};
}

void to_json(nlohmann::json& j, const ConsoleLog& log) {
  j = log_json<nlohmann::json>(log);
}
void to_json(nlohmann::ordered_json& j, const ConsoleLog& log) {
  j = log_json<nlohmann::ordered_json>(log);
}
void to_json(nlohmann::json& j, const ConsoleLogsResult& result) {
  j = result_json<nlohmann::json>(result);
}
void to_json(nlohmann::ordered_json& j, const ConsoleLogsResult& result) {
  j = result_json<nlohmann::ordered_json>(result);
}

std::string parse_log_level(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  if (has("[err]") || has("error") || has("exception"))
    return "error";
  if (has("[wrn]") || has("warn"))
    return "warn";
  if (has("[dbg]") || has("debug"))
    return "debug";
  return "info";
}

namespace {

// Stores one line; with a run, only while that run is the project's current one.
void store_log(std::string_view project_path, std::optional<RunId> run, std::string level,
               std::string message, std::string source) {
  const std::int64_t ms = now_ms();
  std::uint64_t n = 0;
  {
    std::lock_guard<std::mutex> hold(counter_mutex());
    n = ++counter();
  }
  ConsoleLog log{"clog_" + std::to_string(n) + "_" + std::to_string(ms), now_ms(), std::move(level),
                 std::move(message), std::move(source)};

  std::lock_guard<std::mutex> hold(store_mutex());
  auto& logs = store();
  const std::string key = utils::paths::path_key(project_path);
  if (run) {
    const auto current = runs().find(key);
    if (current == runs().end() || current->second.id != *run)
      return;  // output of a server an earlier start launched
    if (log.message.find(kReadyLine) != std::string::npos)
      current->second.ready_announced = true;
  }
  auto it = logs.find(key);
  if (it == logs.end()) {
    if (logs.size() >= kMaxProjects) {
      // Drop the project that has been quiet longest.
      auto oldest = logs.end();
      for (auto candidate = logs.begin(); candidate != logs.end(); ++candidate) {
        if (oldest == logs.end() ||
            candidate->second.entries.front().timestamp < oldest->second.entries.front().timestamp)
          oldest = candidate;
      }
      TB_WARN(kLogTarget, "Removing oldest project logs to stay within memory limit",
              {"removed", oldest->second.path}, {"max_projects", kMaxProjects});
      logs.erase(oldest);
    }
    it = logs.emplace(key, ProjectLogs{std::string(project_path), {}}).first;
  }
  auto& project = it->second;
  auto& entries = project.entries;
  entries.push_front(std::move(log));
  while (entries.size() > kMaxLogsPerProject) {
    ConsoleLog& oldest = entries.back();
    if (!project.dropped_error && oldest.message.find("ERROR") != std::string::npos &&
        holds_text(oldest, "[ERROR]"))
      project.dropped_error = std::move(oldest);
    entries.pop_back();
  }
}

}  // namespace

void add_console_log(std::string_view project_path, std::string level, std::string message,
                     std::string source) {
  store_log(project_path, std::nullopt, std::move(level), std::move(message), std::move(source));
}

std::vector<ConsoleLog> get_console_logs(std::string_view project_path, std::uint64_t limit) {
  std::lock_guard<std::mutex> hold(store_mutex());
  auto it = store().find(utils::paths::path_key(project_path));
  if (it == store().end())
    return {};
  const auto& entries = it->second.entries;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(limit, entries.size()));
  return {entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count)};
}

void clear_console_logs(std::string_view project_path) {
  std::lock_guard<std::mutex> hold(store_mutex());
  store().erase(utils::paths::path_key(project_path));
}

RunId begin_run(std::string_view project_path) {
  std::lock_guard<std::mutex> hold(store_mutex());
  const std::string key = utils::paths::path_key(project_path);
  store().erase(key);
  runs()[key] = RunState{++last_run(), 0};
  return last_run();
}

bool wait_for_run_output(std::string_view project_path, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(store_mutex());
  const std::string key = utils::paths::path_key(project_path);
  return reader_ended().wait_for(hold, limit, [&] {
    const auto it = runs().find(key);
    return it == runs().end() || it->second.open_readers == 0;
  });
}

bool ready_announced(std::string_view project_path) {
  std::lock_guard<std::mutex> hold(store_mutex());
  const auto it = runs().find(utils::paths::path_key(project_path));
  return it != runs().end() && it->second.ready_announced;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '[') {
      // CSI: parameters and intermediates up to one final byte in @..~.
      i += 2;
      while (i < text.size() && (text[i] < '@' || text[i] > '~'))
        ++i;
    } else if (i + 1 < text.size()) {
      ++i;  // a two-byte escape
    }
  }
  return out;
}

namespace {

bool holds_text(const ConsoleLog& log, std::string_view text) {
  return strip_ansi(log.message).find(text) != std::string::npos;
}

enum class Opening { Kept, Dropped };

// Oldest first, without ANSI codes or trailing blanks: the entries of
// `source` from index `from` (newest first) to the newest, at most the last
// `limit` of them; with Opening::Kept the first of them stays in the place
// of the oldest that would be cut.
std::string lines_of_stream(const std::deque<ConsoleLog>& entries, std::size_t from,
                            std::string_view source, std::size_t limit,
                            Opening opening = Opening::Dropped) {
  std::vector<std::string> lines;
  for (std::size_t i = from + 1; i-- > 0;) {
    if (entries[i].source != source)
      continue;
    std::string line = strip_ansi(entries[i].message);
    line.erase(line.find_last_not_of(" \t\r") + 1);
    lines.push_back(std::move(line));
  }
  const std::size_t skip = lines.size() > limit ? lines.size() - limit : 0;
  std::string block;
  if (skip > 0 && opening == Opening::Kept && limit > 0) {
    block = lines.front();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip) + 1);
    for (const auto& line : lines)
      block += "\n" + line;
    return block;
  }
  for (std::size_t i = skip; i < lines.size(); ++i)
    block += (block.empty() ? "" : "\n") + lines[i];
  return block;
}

}  // namespace

std::optional<std::string> build_failure(std::string_view project_path) {
  std::lock_guard<std::mutex> hold(store_mutex());
  auto it = store().find(utils::paths::path_key(project_path));
  if (it == store().end())
    return std::nullopt;
  const auto& entries = it->second.entries;  // newest first
  for (std::size_t start = 0; start < entries.size(); ++start) {
    if (holds_text(entries[start], "[ERROR] Build failed"))
      return lines_of_stream(entries, start, entries[start].source, entries.size());
  }
  return std::nullopt;
}

std::optional<std::string> exit_report(std::string_view project_path) {
  std::lock_guard<std::mutex> hold(store_mutex());
  auto it = store().find(utils::paths::path_key(project_path));
  if (it == store().end() || it->second.entries.empty())
    return std::nullopt;
  std::deque<ConsoleLog> with_dropped;
  if (it->second.dropped_error) {
    with_dropped = it->second.entries;
    with_dropped.push_back(*it->second.dropped_error);
  }
  const auto& entries =
      it->second.dropped_error ? with_dropped : it->second.entries;  // newest first
  // From wrangler's first error block on: the later blocks often only say
  // that the first one failed. Its first line says what failed, so it stays
  // when a long tail (a crashing helper's dump, say) follows.
  for (std::size_t start = entries.size(); start-- > 0;) {
    if (holds_text(entries[start], "[ERROR]"))
      return lines_of_stream(entries, start, entries[start].source, kMaxReportLines, Opening::Kept);
  }
  // Unmarked errors (a Node version refusal, a crash) go to standard error.
  const bool any_stderr = std::any_of(entries.begin(), entries.end(),
                                      [](const ConsoleLog& log) { return log.source == "stderr"; });
  const std::string source = any_stderr ? "stderr" : entries.front().source;
  return lines_of_stream(entries, entries.size() - 1, source, kMaxUnmarkedLines);
}

void spawn_log_reader(utils::UniqueFd stream, std::string project_path, std::string source,
                      RunId run) {
  const std::string key = utils::paths::path_key(project_path);
  {
    std::lock_guard<std::mutex> hold(store_mutex());
    if (auto current = runs().find(key); current != runs().end() && current->second.id == run)
      ++current->second.open_readers;
  }
  process::LineSinks sinks;
  sinks.line = [project = project_path, source, run](std::string line) {
    if (blank(line))
      return;
    TB_DEBUG(kLogTarget, "wrangler output", {"source", source}, {"project", project},
             {"line", line});
    if (line.find("/__tollbrook/") != std::string::npos ||
        line.find("/__scheduled") != std::string::npos)
      return;
    std::string level = parse_log_level(line);
    store_log(project, run, std::move(level), std::move(line), source);
  };
  sinks.read_error = [project = project_path, source](const std::string& error) {
    TB_DEBUG(kLogTarget, "Log reader stream closed", {"source", source}, {"project", project},
             {"error", error});
  };
  sinks.done = [project = project_path, source, key, run] {
    {
      std::lock_guard<std::mutex> hold(store_mutex());
      if (auto current = runs().find(key); current != runs().end() && current->second.id == run)
        --current->second.open_readers;
    }
    reader_ended().notify_all();
    TB_DEBUG(kLogTarget, "Log reader thread exiting", {"source", source}, {"project", project});
  };
  process::spawn_line_reader(std::move(stream), std::move(sinks));
}

}  // namespace tollbrook::wrangler::console
