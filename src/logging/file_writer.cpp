/*
 * Appends log lines to a file named after the UTC day and moves to a new file when the day
 * changes. push puts a line on a bounded queue under the mutex; the thread in run swaps the whole
 * queue out and writes it with the mutex released, so callers do not wait for the disk. open has
 * to succeed before lines can reach a file, and the destructor lets the thread empty the queue
 * before it closes the file.
 */
#include "logging/file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace tollbrook::logging {

namespace {

std::tm utc_tm(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

std::chrono::system_clock::time_point start_of_next_utc_day(
    std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  return day + days(1);
}

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point at) {
  const std::tm tm = utc_tm(at);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return std::string("tollbrook.log.") + buffer;
}

bool DailyFileWriter::open(const std::filesystem::path& dir, std::string& error) {
  dir_ = dir;
  if (!open_file_for(std::chrono::system_clock::now(), error))
    return false;
  // The thread starts only once a file is open, and from here until the join it alone uses fd_ and
  // next_rotation_, which is why they need no lock. A second successful open would assign over a
  // running std::thread, which ends the process.
  thread_ = std::thread([this] { run(); });
  return true;
}

DailyFileWriter::~DailyFileWriter() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (fd_ >= 0)
    ::close(fd_);
}

bool DailyFileWriter::open_file_for(std::chrono::system_clock::time_point now, std::string& error) {
  const auto path = dir_ / log_file_name(now);
  // Log lines can carry project paths and errors: the file is the user's alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0600);
  // The old file is closed only after the new one has opened, so a failed rotation leaves fd_ and
  // next_rotation_ as they were and the next batch tries again.
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
  next_rotation_ = start_of_next_utc_day(now);
  return true;
}

bool DailyFileWriter::push(std::string line) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() >= kQueueCapacity)
      return false;
    queue_.push_back(std::move(line));
    // While the writer pauses between batches it is not woken per line.
    wake = idle_;
    // Cleared at once, so several pushes before the writer wakes send one notification.
    idle_ = false;
  }
  if (wake)
    wake_.notify_one();
  return true;
}

void DailyFileWriter::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++flushing_;
  wake_.notify_one();
  // An empty queue is not enough: the last batch may have been swapped out but still be on its way
  // to the file.
  drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
  --flushing_;
}

void DailyFileWriter::write_lines(const std::deque<std::string>& lines) {
  const auto now = std::chrono::system_clock::now();
  if (now >= next_rotation_) {
    std::string ignored;
    open_file_for(now, ignored);  // on failure keep writing to the old file
  }
  std::size_t size = 0;
  for (const auto& line : lines)
    size += line.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  const char* data = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void DailyFileWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_ = queue_.empty();
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    idle_ = false;
    // Stopping alone does not end the thread; lines still queued are written first.
    if (queue_.empty())
      return;
    std::deque<std::string> batch;
    batch.swap(queue_);
    writing_ = true;
    lock.unlock();
    write_lines(batch);
    lock.lock();
    writing_ = false;
    drained_.notify_all();
    // Lines of the next moments gather into one batch and one wake-up.
    wake_.wait_for(lock, kBatchPause, [this] { return stopping_ || flushing_ > 0; });
  }
}

}  // namespace tollbrook::logging
