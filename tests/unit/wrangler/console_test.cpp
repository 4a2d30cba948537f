/*
 * Checks the console store through its public calls. Lines enter by add_console_log or through a
 * pipe drained by spawn_log_reader, and come back newest first from get_console_logs or as plain
 * text from build_failure and exit_report. begin_run empties a project and returns the id that
 * ties readers to that run, so it has to come before spawn_log_reader. The store outlives a single
 * test, so the tests use separate project paths.
 */
#include "wrangler/console.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace tollbrook::wrangler::console {
namespace {

// Reads the number between the first two underscores of the id: for "x_17_y", first is 2 and the
// length is 4 - 2, giving 17. std::stoull throws if no digits start there.
std::uint64_t counter_of(const ConsoleLog& log) {
  const auto first = log.id.find('_') + 1;
  return std::stoull(log.id.substr(first, log.id.find('_', first) - first));
}

TEST(ConsoleStore, LevelTable) {
  // The mixed rows fix the precedence: "warn then error" is an error although the warning word
  // comes first, and "2 errors" needs no bracketed marker.
  struct Case {
    const char* line;
    const char* level;
  } cases[] = {
      {"[WRN] slow", "warn"},          {"Uncaught Exception", "error"},
      {"Ready on http://x", "info"},   {"Warning: a", "warn"},
      {"2 errors", "error"},           {"[DBG] x", "debug"},
      {"Debugger listening", "debug"}, {"warn then error", "error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_log_level(c.line), c.level) << c.line;
}

TEST(ConsoleStore, KeepsNewestThousandPerProject) {
  clear_console_logs("/p/one");
  for (int i = 0; i < 1001; ++i)
    add_console_log("/p/one", "info", "line " + std::to_string(i), "stdout");
  // The trailing slash must reach the same project, and a limit above the cap returns just what is
  // kept.
  auto logs = get_console_logs("/p/one/", 5000);
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logs.front().message, "line 1000");
  EXPECT_EQ(logs.back().message, "line 1");
  EXPECT_GT(counter_of(logs.front()), counter_of(logs.back()));
  EXPECT_TRUE(get_console_logs("/p/one", 0).empty());
  EXPECT_TRUE(get_console_logs("/P/one", 10).empty()) << "case matters";

  // Clearing removes the lines but must not restart the counter, so the next id continues from the
  // newest one seen here.
  const auto before = counter_of(logs.front());
  clear_console_logs("/p//one");
  EXPECT_TRUE(get_console_logs("/p/one", 10).empty());
  add_console_log("/p/one", "info", "after", "stderr");
  EXPECT_EQ(counter_of(get_console_logs("/p/one", 1).front()), before + 1);
  clear_console_logs("/p/one");
}

TEST(ConsoleStore, FiftyFirstProjectEvictsTheQuietest) {
  // Distinct milliseconds, so "quietest" has one answer.
  auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  for (int i = 0; i < 50; ++i) {
    add_console_log("/evict/" + std::to_string(i), "info", "x", "stdout");
    tick();
  }
  // Eviction goes by a project's latest line, not by when it was first seen; without this line,
  // project 0 would be the one to go.
  add_console_log("/evict/0", "info", "0 speaks again", "stdout");  // now 1 is the quietest
  tick();
  add_console_log("/evict/new", "info", "x", "stdout");
  EXPECT_FALSE(get_console_logs("/evict/0", 1).empty());
  EXPECT_TRUE(get_console_logs("/evict/1", 1).empty());
  EXPECT_FALSE(get_console_logs("/evict/new", 1).empty());
}

// Compares whole messages, so text written to a pipe as "one\n" is looked up without its newline.
bool holds(const std::string& project, const std::string& message) {
  for (const auto& log : get_console_logs(project, kMaxLogsPerProject)) {
    if (log.message == message)
      return true;
  }
  return false;
}

// Polls every 10 ms until the predicate holds or the limit passes. The predicate runs again for
// the return value, even after a success, so it must be repeatable.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pred();
}

TEST(ConsoleStore, ANewRunClearsTheLogsAndDropsTheOutputOfEarlierRuns) {
  const std::string project = "/p/runs";
  int first[2], second[2];
  ASSERT_EQ(::pipe(first), 0);
  ASSERT_EQ(::pipe(second), 0);
  spawn_log_reader(utils::UniqueFd(first[0]), project, "stdout", begin_run(project));
  ASSERT_EQ(::write(first[1], "one\n", 4), 4);
  // The first reader must be seen working before the next run starts; otherwise the later absence
  // of "late" would prove nothing.
  ASSERT_TRUE(eventually([&] { return holds(project, "one"); }, std::chrono::seconds(5)));

  spawn_log_reader(utils::UniqueFd(second[0]), project, "stderr", begin_run(project));
  EXPECT_TRUE(get_console_logs(project, 10).empty());
  // The first pipe is still open, so its reader receives this line under a run id that is no
  // longer current.
  ASSERT_EQ(::write(first[1], "late\n", 5), 5);
  ::close(first[1]);
  ASSERT_EQ(::write(second[1], "two\n", 4), 4);
  ::close(second[1]);
  ASSERT_TRUE(eventually([&] { return holds(project, "two"); }, std::chrono::seconds(5)));
  // The arrival of "two" says nothing about how far the other reader has got, so absence is
  // watched for the full 300 ms.
  EXPECT_FALSE(eventually([&] { return holds(project, "late"); }, std::chrono::milliseconds(300)))
      << "the earlier server's output is not this run's";
  clear_console_logs(project);
}

TEST(ConsoleStore, BuildFailureIsTheBlockFromItsFirstLineWithoutAnsi) {
  const std::string project = "/p/build";
  begin_run(project);
  EXPECT_FALSE(build_failure(project));
  add_console_log(project, "info", "before", "stderr");
  add_console_log(project, "error",
                  "\x1b[31m✘ \x1b[41;31m[\x1b[41;97mERROR\x1b[41;31m]\x1b[0m "
                  "\x1b[1mBuild failed with 1 error:\x1b[0m",
                  "stderr");
  add_console_log(project, "info", "[wrangler:info] other stream", "stdout");
  // Colour codes and trailing spaces go but indentation stays: two spaces before the code and
  // three after it make the five expected below.
  add_console_log(project, "info", "  \x1b[37m   1 │ bad\x1b[0m  ", "stderr");
  EXPECT_EQ(build_failure(project), "✘ [ERROR] Build failed with 1 error:\n     1 │ bad");
  // With a limit of 3, back() is the oldest of the three newest lines, which is the error header.
  EXPECT_EQ(get_console_logs(project, 3).back().message.substr(0, 5), "\x1b[31m")
      << "the store keeps the output as it came";
  clear_console_logs(project);
}

TEST(ConsoleStore, ExitReportIsWranglersErrorBlockElseItsLastErrorOutput) {
  using Line = std::pair<std::string, std::string>;  // source, message
  const std::string red = "\x1b[31m✘ \x1b[41;31m[\x1b[41;97mERROR\x1b[41;31m]\x1b[0m ";
  std::vector<Line> many_stderr;
  for (int i = 0; i < 30; ++i)
    many_stderr.emplace_back("stderr", "line " + std::to_string(i));
  std::vector<Line> long_block = {{"stderr", red + "first"}};
  // This makes 51 lines. The report holds 40: the first line plus the last 39, frames 11 to 49.
  for (int i = 0; i < 50; ++i)
    long_block.emplace_back("stderr", "at frame " + std::to_string(i));
  std::string last_thirty_nine;
  for (int i = 11; i < 50; ++i)
    last_thirty_nine += "\nat frame " + std::to_string(i);
  // More lines than the store keeps after the first error, with a later one.
  std::vector<Line> flooded = {{"stderr", red + "what failed"}, {"stderr", red + "then this"}};
  // These lines alone fill the store, pushing out both errors, yet the report must still lead with
  // the first of them.
  for (std::size_t i = 0; i < kMaxLogsPerProject; ++i)
    flooded.emplace_back("stderr", "goroutine " + std::to_string(i));
  std::string flooded_tail;
  for (std::size_t i = kMaxLogsPerProject - 39; i < kMaxLogsPerProject; ++i)
    flooded_tail += "\ngoroutine " + std::to_string(i);
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::optional<std::string> report;
  } cases[] = {
      {"nothing printed", {}, std::nullopt},
      {"from the first error block on, that stream only",
       {{"stdout", "⛅️ wrangler 4"},
        {"stderr", "▲ [WARNING] old"},
        {"stderr", red + "Command failed: tool"},
        {"stdout", "[custom build] /bin/sh: 1: tool: not found"},
        {"stderr", "  /bin/sh: 1: tool: not found  "},
        {"stderr", red + "Running custom build `tool` failed."}},
       "✘ [ERROR] Command failed: tool\n  /bin/sh: 1: tool: not found\n"
       "✘ [ERROR] Running custom build `tool` failed."},
      {"a long block keeps its first line and its last lines", long_block,
       "✘ [ERROR] first" + last_thirty_nine},
      {"a first error the store has dropped still leads", flooded,
       "✘ [ERROR] what failed" + flooded_tail},
      {"unmarked: the last standard error lines", many_stderr,
       [] {
         // Without an error marker the report is the last 20 of the 30 lines, 10 to 29.
         std::string text;
         for (int i = 10; i < 30; ++i)
           text += (text.empty() ? "" : "\n") + std::string("line ") + std::to_string(i);
         return text;
       }()},
      {"unmarked, nothing on standard error: standard output",
       {{"stdout", "Wrangler requires at least Node.js v22.0.0"}},
       "Wrangler requires at least Node.js v22.0.0"},
  };
  const std::string project = "/p/exit";
  for (const Case& c : cases) {
    // The cases share one project, so each needs a new run to forget the previous lines and the
    // remembered first error.
    begin_run(project);
    // Every line is stored as "info", so the report has to find errors by their text, not their
    // level.
    for (const auto& [source, message] : c.lines)
      add_console_log(project, "info", message, source);
    EXPECT_EQ(exit_report(project), c.report) << c.name;
  }
  clear_console_logs(project);
}

TEST(ConsoleStore, TheWaitForARunsOutputEndsWhenItsReadersReachTheEnd) {
  const std::string project = "/p/wait";
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  const RunId run = begin_run(project);
  spawn_log_reader(utils::UniqueFd(out[0]), project, "stdout", run);
  spawn_log_reader(utils::UniqueFd(err[0]), project, "stderr", run);
  ASSERT_EQ(::write(err[1], "last words\n", 11), 11);
  ::close(out[1]);
  // A reader reaches the end only once the pipe's write end is closed; stderr's is still open, so
  // this wait times out.
  EXPECT_FALSE(wait_for_run_output(project, std::chrono::milliseconds(50)))
      << "a stream is still open";
  ::close(err[1]);
  // The 30 seconds are only an upper bound. Once this returns true the output is stored, so the
  // report can be read without polling.
  EXPECT_TRUE(wait_for_run_output(project, std::chrono::seconds(30)));
  EXPECT_EQ(exit_report(project), "last words");
  clear_console_logs(project);
}

}  // namespace
}  // namespace tollbrook::wrangler::console
