#pragma once

// The asynchronous runtime: a fixed set of worker threads running queued tasks.
// Commands here block (network, child processes, sleeps), so the pool is sized
// for many waiting tasks rather than for the core count.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tollbrook::utils {

class WorkerPool {
 public:
  static constexpr std::size_t kDefaultThreads = 32;

  explicit WorkerPool(std::size_t threads = kDefaultThreads);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace tollbrook::utils
