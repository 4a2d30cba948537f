#pragma once

// The console-log store: what each project's dev server printed, newest first,
// kept in memory for the console view. Bounded per project and in projects.

#include "wrangler/unique_fd.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::console {

inline constexpr std::size_t kMaxLogsPerProject = 1000;
inline constexpr std::size_t kMaxProjects = 50;
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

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

// Splits a byte stream into lines: "\n" ends a line, a "\r" before it is
// dropped, a line longer than kMaxLineBytes is cut there and the rest of it
// skipped, and each line is made valid UTF-8 (invalid bytes replaced).
class LineSplitter {
 public:
  template <class Sink>
  void feed(std::string_view bytes, Sink&& sink) {
    for (char c : bytes) {
      if (c == '\n') {
        sink(take_line());
        continue;
      }
      if (current_.size() < kMaxLineBytes)
        current_ += c;
    }
  }
  template <class Sink>
  void finish(Sink&& sink) {
    if (!current_.empty())
      sink(take_line());
  }

 private:
  std::string take_line();
  std::string current_;
};

// Starts a detached thread that reads the stream to its end, storing every
// kept line for the project. It never stops early: a child whose pipe is not
// drained would block on its next write.
void spawn_log_reader(UniqueFd stream, std::string project_path, std::string source);

}  // namespace tollbrook::wrangler::console
