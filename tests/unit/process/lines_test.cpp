#include "process/lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tollbrook::process {
namespace {

TEST(LineSplitter, CrLfInvalidUtf8LongLinesAndTail) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto sink = [&](std::string line) { lines.push_back(std::move(line)); };
  splitter.feed("one\r\ntw", sink);
  splitter.feed("o\nbad\xff\xfe!\n", sink);
  splitter.feed(std::string(kMaxLineBytes + 5000, 'x') + "\nafter", sink);
  splitter.finish(sink);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  EXPECT_EQ(lines[2], "bad\xEF\xBF\xBD\xEF\xBF\xBD!");
  EXPECT_EQ(lines[3].size(), kMaxLineBytes);
  EXPECT_EQ(lines[4], "after");
}

}  // namespace
}  // namespace tollbrook::process
