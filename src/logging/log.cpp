/*
 * Sends log events to the console and to the daily file through one process-wide pipeline. install
 * builds it once and publishes it in g_pipeline; emit and Span read that pointer and do nothing
 * while it is null. Open spans form a chain through their parents, starting at a pointer kept for
 * each thread, and write_event adds that chain to the lines it makes. A span that passed the
 * filter also writes a closing event with its duration to the file.
 */
#include "logging/log.hpp"

#include "logging/file_writer.hpp"
#include "logging/init.hpp"
#include "logging/pipeline.hpp"
#include "utils/json_text.hpp"
#include "utils/paths.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>

namespace tollbrook::logging {

namespace {

// Apart from the mutex, nothing here changes once g_pipeline points to it, and it is not deleted
// after that, so threads may read it without a lock at any time.
struct Pipeline {
  PipelineConfig config;
  DailyFileWriter* file = nullptr;  // lives until the process ends
  std::mutex console_mutex;
};

std::atomic<Pipeline*> g_pipeline{nullptr};
std::mutex g_install_mutex;
// The innermost active span of this thread; the outer ones are reached through parent().
thread_local Span* t_current_span = nullptr;

// The date and time down to the second change once a second: each thread
// keeps the last text and writes only the microseconds anew.
std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  thread_local std::time_t last_second = -1;
  thread_local char last_text[32] = {};
  const auto micros = duration_cast<microseconds>(at.time_since_epoch()).count() % 1000000;
  const std::time_t seconds = system_clock::to_time_t(at);
  if (seconds != last_second) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::strftime(last_text, sizeof last_text, "%Y-%m-%dT%H:%M:%S", &tm);
    last_second = seconds;
  }
  return fmt::format("{}.{:06d}Z", last_text, micros);
}

// Picks the largest unit that keeps the number at 1 or more: 1500 ns gives "1.50µs", and a zero
// duration gives "0ns".
std::string format_duration(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  if (ns < 1e3)
    return fmt::format("{:.0f}ns", ns);
  if (ns < 1e6)
    return fmt::format("{:.2f}µs", ns / 1e3);
  if (ns < 1e9)
    return fmt::format("{:.2f}ms", ns / 1e6);
  return fmt::format("{:.2f}s", ns / 1e9);
}

// "message" counts as taken from the start, because write_event puts it first in the same object.
// Comparing all pairs suits short field lists.
bool names_repeat(const Fields& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].first == "message")
      return true;
    for (std::size_t j = 0; j < i; ++j) {
      if (fields[j].first == fields[i].first)
        return true;
    }
  }
  return false;
}

// A string as dump_json writes it, invalid UTF-8 replaced.
void append_text(std::string& out, std::string_view text) {
  if (utils::is_utf8(text))
    utils::append_json_string(out, text);
  else
    utils::append_json_string(out, utils::lossy_utf8(text));
}

// Strings go out without quotes, and other values as JSON.
std::string text_value(const nlohmann::json& value) {
  if (value.is_string())
    return value.get<std::string>();
  return utils::dump_json(value);
}

std::string level_colored(Level level, bool colors) {
  const std::string_view name = level_name(level);
  if (!colors)
    return fmt::format("{:>5}", name);
  const char* color = "";
  switch (level) {
    case Level::Trace:
      color = "\x1b[35m";
      break;
    case Level::Debug:
      color = "\x1b[34m";
      break;
    case Level::Info:
      color = "\x1b[32m";
      break;
    case Level::Warn:
      color = "\x1b[33m";
      break;
    case Level::Error:
      color = "\x1b[31m";
      break;
  }
  return fmt::format("{}{:>5}\x1b[0m", color, name);
}

}  // namespace

// An empty NO_COLOR counts as not set.
bool colors_from_env() {
  const char* value = std::getenv("NO_COLOR");
  return value == nullptr || *value == '\0';
}

InstallOutcome install(PipelineConfig config, std::string& error) {
  // Makes the check and the store one step, so two callers cannot both open the file and install a
  // pipeline.
  std::lock_guard<std::mutex> lock(g_install_mutex);
  if (g_pipeline.load() != nullptr)
    return InstallOutcome::AlreadyInstalled;
  auto* pipeline = new Pipeline{std::move(config), nullptr, {}};
  if (pipeline->config.log_dir) {
    auto* writer = new DailyFileWriter();
    if (!writer->open(*pipeline->config.log_dir, error)) {
      // Nothing has been published yet, so both objects can be deleted, and a later call may try
      // again.
      delete writer;
      delete pipeline;
      return InstallOutcome::FileOpenFailed;
    }
    pipeline->file = writer;
  }
  // Published last, when the file is open. The store pairs with the acquire loads, so a thread
  // that sees the pointer also sees the finished config and file.
  g_pipeline.store(pipeline);
  return InstallOutcome::Installed;
}

void flush() {
  if (Pipeline* p = g_pipeline.load(); p != nullptr && p->file != nullptr)
    p->file->flush();
}

std::optional<std::filesystem::path> log_dir() {
  if (Pipeline* p = g_pipeline.load(); p != nullptr && p->file != nullptr)
    return p->config.log_dir;
  return std::nullopt;
}

bool enabled(Level level, std::string_view target) {
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && p->config.filter.enabled(level, target);
}

namespace {

std::vector<const Span*> open_spans(const Span* innermost);

// Does no filtering itself: callers have decided that already. `spans` must run from the outermost
// to the innermost. The `console` flag lets a caller leave out the console line while the file
// still gets its own.
void write_event(Pipeline& p, Level level, std::string_view target, std::string_view message,
                 const Fields& fields, const std::vector<const Span*>& spans, bool console) {
  const auto now = std::chrono::system_clock::now();
  const std::string timestamp = utc_timestamp(now);
  if (console && p.config.console) {
    std::string line = timestamp + " " + level_colored(level, p.config.console_colors) + " ";
    for (const Span* span : spans) {
      line += span->name();
      if (!span->fields().empty()) {
        line += '{';
        bool first = true;
        for (const auto& [name, value] : span->fields()) {
          if (!first)
            line += ' ';
          first = false;
          line += name + "=" + text_value(value);
        }
        line += '}';
      }
      line += ':';
    }
    if (!spans.empty())
      line += ' ';
    line += std::string(target) + ": " + utils::lossy_utf8(message);
    for (const auto& [name, value] : fields)
      line += " " + name + "=" + text_value(value);
    line += '\n';
    // The line is complete before the lock is taken, so the lock covers only the output and lines
    // of different threads do not mix.
    std::lock_guard<std::mutex> lock(p.console_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (p.file != nullptr) {
    // Written by hand in the order and form dump_json gives the same object;
    // a span's own part is the same in every line, so it is made once.
    std::string line;
    line.reserve(256);
    line += R"({"timestamp":")";
    line += timestamp;
    line += R"(","level":")";
    line += level_name(level);
    line += R"(","fields":)";
    // Writing the fields one by one would repeat a key in the object, so repeated names go through
    // a JSON object instead. With fields a=1 and a=2 the line holds only a=2, and a field called
    // "message" replaces the message text.
    if (names_repeat(fields)) {
      // A later field of the same name takes the earlier one's place.
      nlohmann::ordered_json f;
      f["message"] = utils::lossy_utf8(message);
      for (const auto& [name, value] : fields)
        f[name] = value;
      line += utils::dump_json(f);
    } else {
      line += R"({"message":)";
      append_text(line, message);
      for (const auto& [name, value] : fields) {
        line += ',';
        append_text(line, name);
        line += ':';
        line += utils::dump_json(value);
      }
      line += '}';
    }
    line += R"(,"target":)";
    append_text(line, target);
    if (!spans.empty()) {
      line += R"(,"span":)";
      // The last entry is the innermost span; "spans" below repeats it at the end of the whole
      // chain.
      line += spans.back()->file_json();
      line += R"(,"spans":[)";
      for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0)
          line += ',';
        line += spans[i]->file_json();
      }
      line += ']';
    }
    line += '}';
    // The result is not used: a line that finds the queue full is dropped, and the logging thread
    // goes on without waiting.
    p.file->push(std::move(line));
  }
}

}  // namespace

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  // Checked before the span chain is collected or any text is built, so a refused event costs
  // little.
  if (p == nullptr || !p->config.filter.enabled(level, target))
    return;
  write_event(*p, level, target, message, fields, open_spans(t_current_span), true);
}

// A span that the filter refuses stays inactive and does not join the chain, so spans opened
// inside it get the nearest active one as parent. Active spans must be destroyed on the thread
// that opened them and in reverse order, since the destructor puts parent_ back as the current
// span.
Span::Span(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (!enabled(level, target))
    return;
  active_ = true;
  target_ = target;
  name_ = name;
  fields_ = std::move(fields);
  opened_ = std::chrono::steady_clock::now();
  parent_ = t_current_span;
  t_current_span = this;
}

const std::string& Span::file_json() const {
  // Empty means not made yet; the finished text has at least the name in it, so it is never empty.
  // Spans are reached through their own thread's chain, so the cache is filled without a lock.
  if (file_json_.empty()) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, value] : fields_)
      j[name] = value;
    // Set after the fields, so the span's own name replaces the value of a field called "name".
    j["name"] = name_;
    file_json_ = utils::dump_json(j);
  }
  return file_json_;
}

Span::~Span() {
  if (!active_)
    return;
  Pipeline* p = g_pipeline.load(std::memory_order_acquire);
  if (p != nullptr && p->file != nullptr) {
    // The filter is not asked again: a span let in by the constructor writes its closing event at
    // Info, whatever level it was opened with.
    const auto busy = std::chrono::steady_clock::now() - opened_;
    // A span here stays entered from open to close, so all of its time is busy.
    write_event(*p, Level::Info, target_, "close",
                Fields{{"time.busy", format_duration(busy)}, {"time.idle", format_duration({})}},
                open_spans(this), false);
  }
  // Comes after the event is written and also runs when there is no file, so the chain never keeps
  // a pointer to a destroyed span.
  t_current_span = parent_;
}

namespace {
std::vector<const Span*> open_spans(const Span* innermost) {
  std::vector<const Span*> spans;
  // The walk goes from the inside out, so the list is reversed on return to put the outermost span
  // first.
  for (const Span* s = innermost; s != nullptr; s = s->parent())
    spans.push_back(s);
  return {spans.rbegin(), spans.rend()};
}
}  // namespace

void init() {
  PipelineConfig config{Filter::from_env(), colors_from_env(), true, std::nullopt};
  if (auto data = utils::paths::data_dir()) {
    const auto dir = *data / "tollbrook" / "logs";
    // The outer directory comes first, since the inner one lies in it. If either call fails,
    // log_dir stays empty and logging goes to the console only.
    if (utils::paths::create_private_dir(*data / "tollbrook") &&
        utils::paths::create_private_dir(dir)) {
      config.log_dir = dir;
    }
  }
  // Read before config is moved into install, after which its value can no longer be relied on.
  const bool with_file = config.log_dir.has_value();
  std::string error;
  switch (install(std::move(config), error)) {
    case InstallOutcome::AlreadyInstalled:
      return;
    case InstallOutcome::FileOpenFailed:
      std::fprintf(stderr, "initializing rolling file appender failed: %s\n", error.c_str());
      std::exit(101);
    case InstallOutcome::Installed:
      break;
  }
  constexpr std::string_view kTarget = "tollbrook_lib::logging";
  if (with_file) {
    // log_dir() has a value here, because a pipeline installed with a directory has its file open.
    TB_INFO(kTarget, "Logging initialized with file output", {"log_dir", log_dir()->string()});
  } else {
    TB_INFO(kTarget, "Logging initialized (console only)");
  }
}

}  // namespace tollbrook::logging
