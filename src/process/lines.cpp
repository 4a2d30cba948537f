/*
 * Turns a child's output into text lines on a detached thread, which owns the descriptor and the
 * callbacks until the stream ends.
 */
#include "process/lines.hpp"

#include "utils/json_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tollbrook::process {

std::string LineSplitter::take_line() {
  // Only one trailing "\r" goes: "a\r\r" becomes "a\r".
  if (!current_.empty() && current_.back() == '\r')
    current_.pop_back();
  std::string line = utils::lossy_utf8(current_);
  current_.clear();
  return line;
}

void spawn_line_reader(utils::UniqueFd stream, LineSinks sinks) {
  std::thread([fd = std::move(stream), sinks = std::move(sinks)]() mutable {
    LineSplitter splitter;
    char buffer[8192];
    while (true) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), sinks.line);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        sinks.read_error(std::strerror(errno));
      break;
    }
    // Delivers a last line that had no newline; after a read error the partial line is delivered
    // too.
    splitter.finish(sinks.line);
    fd.reset();
    sinks.done();
  }).detach();
}

}  // namespace tollbrook::process
