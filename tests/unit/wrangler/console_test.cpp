#include "wrangler/console.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tollbrook::wrangler::console {
namespace {

std::uint64_t counter_of(const ConsoleLog& log) {
  const auto first = log.id.find('_') + 1;
  return std::stoull(log.id.substr(first, log.id.find('_', first) - first));
}

TEST(ConsoleStore, LevelTable) {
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
  auto logs = get_console_logs("/p/one/", 5000);
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logs.front().message, "line 1000");
  EXPECT_EQ(logs.back().message, "line 1");
  EXPECT_GT(counter_of(logs.front()), counter_of(logs.back()));
  EXPECT_TRUE(get_console_logs("/p/one", 0).empty());
  EXPECT_TRUE(get_console_logs("/P/one", 10).empty()) << "case matters";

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
  add_console_log("/evict/0", "info", "0 speaks again", "stdout");  // now 1 is the quietest
  tick();
  add_console_log("/evict/new", "info", "x", "stdout");
  EXPECT_FALSE(get_console_logs("/evict/0", 1).empty());
  EXPECT_TRUE(get_console_logs("/evict/1", 1).empty());
  EXPECT_FALSE(get_console_logs("/evict/new", 1).empty());
}

}  // namespace
}  // namespace tollbrook::wrangler::console
