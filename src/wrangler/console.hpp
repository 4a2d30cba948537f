#pragma once

// The console-log store: what each project's dev server printed, newest first,
// kept in memory for the console view. Bounded per project and in projects.

#include "utils/unique_fd.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::console {

inline constexpr std::size_t kMaxLogsPerProject = 1000;
inline constexpr std::size_t kMaxProjects = 50;

struct ConsoleLog {
  std::string id;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string level;
  std::string message;
  std::string source;  // "stdout" or "stderr"
};
// Sorted keys in a plain json; the ordered form keeps the record's key order.
void to_json(nlohmann::json& j, const ConsoleLog& log);
void to_json(nlohmann::ordered_json& j, const ConsoleLog& log);

struct ConsoleLogsResult {
  std::vector<ConsoleLog> logs;
  std::size_t total = 0;
};
// Sorted keys in a plain json; the ordered form keeps the record's key order.
void to_json(nlohmann::json& j, const ConsoleLogsResult& result);
void to_json(nlohmann::ordered_json& j, const ConsoleLogsResult& result);

// "error", "warn", "debug" or "info", by markers anywhere in the line.
std::string parse_log_level(std::string_view line);

void add_console_log(std::string_view project_path, std::string level, std::string message,
                     std::string source);
std::vector<ConsoleLog> get_console_logs(std::string_view project_path, std::uint64_t limit);
void clear_console_logs(std::string_view project_path);

// A start of the project's server: its logs are cleared, and from now on only
// readers of this run store lines for it, so late output of an earlier server
// never shows as this start's.
using RunId = std::uint64_t;
RunId begin_run(std::string_view project_path);

// Waits until every reader of the project's current run has reached the end
// of its stream; false when `limit` passed first (a grandchild may still hold
// a pipe open).
bool wait_for_run_output(std::string_view project_path, std::chrono::milliseconds limit);

// Whether the server of the project's current run has said that it takes
// requests (wrangler's "Ready on ..." line).
bool ready_announced(std::string_view project_path);

// Starts a reader thread (process::spawn_line_reader) that stores every kept
// line of the stream for the project while `run` is its current run.
void spawn_log_reader(utils::UniqueFd stream, std::string project_path, std::string source,
                      RunId run);

// The text without ANSI escape sequences.
std::string strip_ansi(std::string_view text);

// The "✘ [ERROR] Build failed" block in the project's logs, without ANSI
// codes: the newest such line and the lines of the same stream after it.
std::optional<std::string> build_failure(std::string_view project_path);

inline constexpr std::size_t kMaxReportLines = 40;
inline constexpr std::size_t kMaxUnmarkedLines = 20;
// Why a server that exited before it was ready says it failed, without ANSI
// codes: wrangler's lines from its first "[ERROR]" line on (that line and
// the last of the others, kMaxReportLines in all, of that stream), else the last kMaxUnmarkedLines
// lines of standard error (of standard output when it printed nothing there). None when the run
// printed nothing.
std::optional<std::string> exit_report(std::string_view project_path);

}  // namespace tollbrook::wrangler::console
