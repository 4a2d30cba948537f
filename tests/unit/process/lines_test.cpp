/*
 * Checks how a stream of bytes is cut into lines, first with chunks fed by hand and then with the
 * output of a real child process read to its end.
 */
#include "process/lines.hpp"
#include "process/child.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace tollbrook::process {
namespace {

TEST(LineSplitter, CrLfInvalidUtf8LongLinesAndTail) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto sink = [&](std::string line) { lines.push_back(std::move(line)); };
  // The chunk ends inside "two", so the splitter has to carry "tw" over to the next feed.
  splitter.feed("one\r\ntw", sink);
  splitter.feed("o\nbad\xff\xfe!\n", sink);
  // The 5000 bytes beyond the limit are dropped up to the newline, not handed on as another line,
  // so "after" is the fifth line.
  splitter.feed(std::string(kMaxLineBytes + 5000, 'x') + "\nafter", sink);
  splitter.finish(sink);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  // Each of the two invalid bytes becomes its own U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(lines[2], "bad\xEF\xBF\xBD\xEF\xBF\xBD!");
  EXPECT_EQ(lines[3].size(), kMaxLineBytes);
  EXPECT_EQ(lines[4], "after");
}

TEST(LineReader, DrainsTheStreamToItsEndThenReportsDone) {
  // More than a pipe holds: a reader that stopped early would leave the child blocked.
  auto child = ChildProcess::spawn(
      {"/bin/sh",
       {"-c", "i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done; printf tail"},
       std::nullopt,
       true});
  ASSERT_TRUE(child.ok());
  std::mutex mutex;
  std::vector<std::string> lines;
  std::promise<void> done;
  LineSinks sinks;
  sinks.line = [&](std::string line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(std::move(line));
  };
  sinks.read_error = [](const std::string&) { ADD_FAILURE() << "a pipe read failed"; };
  sinks.done = [&] { done.set_value(); };
  spawn_line_reader(child->take_stdout(), std::move(sinks));
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  child->wait();
  std::lock_guard<std::mutex> hold(mutex);
  ASSERT_EQ(lines.size(), 20001u);
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines[19999], "line 19999");
  EXPECT_EQ(lines.back(), "tail") << "an unterminated last line is kept";
}

}  // namespace
}  // namespace tollbrook::process
