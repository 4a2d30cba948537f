#pragma once

// Reading a child's output stream: split into lines with a length cap, made
// valid UTF-8, and drained to its end by a thread of its own.

#include "utils/unique_fd.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tollbrook::process {

inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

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

// What a reader thread reports, each called on that thread.
struct LineSinks {
  std::function<void(std::string line)> line;
  // A read failed (not EINTR); the stream is treated as ended there.
  std::function<void(const std::string& error)> read_error;
  // After the last line, with the descriptor closed.
  std::function<void()> done;
};

// Starts a detached thread that reads the stream to its end. It never stops
// early: a child whose pipe is not drained would block on its next write.
void spawn_line_reader(utils::UniqueFd stream, LineSinks sinks);

}  // namespace tollbrook::process
