#pragma once

// The daily log file, written by one background thread. Loggers never wait:
// a full queue drops the new line. The thread writes what has gathered in
// batches at most every `kBatchPause`, so a busy logger wakes it rarely.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tollbrook::logging {

// "tollbrook.log." followed by the UTC date of `at`.
std::string log_file_name(std::chrono::system_clock::time_point at);

class DailyFileWriter {
 public:
  static constexpr std::size_t kQueueCapacity = 128000;
  static constexpr std::chrono::milliseconds kBatchPause{20};

  // Opens today's file at once; false with `error` set when it cannot.
  bool open(const std::filesystem::path& dir, std::string& error);
  ~DailyFileWriter();

  // Queues one line (without its newline); false when it was dropped.
  bool push(std::string line);
  // Waits until every queued line is written (tests and shutdown only).
  void flush();

 private:
  void run();
  void write_lines(const std::deque<std::string>& lines);
  bool open_file_for(std::chrono::system_clock::time_point now, std::string& error);

  std::filesystem::path dir_;
  int fd_ = -1;
  std::chrono::system_clock::time_point next_rotation_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::string> queue_;  // guarded by mutex_
  bool writing_ = false;           // guarded by mutex_
  bool idle_ = false;              // waiting for a first line; guarded by mutex_
  int flushing_ = 0;               // callers waiting in flush(); guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  std::thread thread_;
};

}  // namespace tollbrook::logging
