#pragma once

// The asynchronous runtime: worker threads running queued tasks. Tasks here
// block (network, child processes, sleeps), so a task never waits for a busy
// worker while the pool is below its cap: a new thread starts instead. A
// thread left without work for `idle` ends, so a desktop app with a handful
// of calls at a time keeps a handful of threads. New work goes to the thread
// that became idle last, so the ones idle longest do run out of time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tollbrook::utils {

class WorkerPool {
 public:
  static constexpr std::size_t kDefaultThreads = 64;
  static constexpr std::chrono::milliseconds kDefaultIdle{10000};

  explicit WorkerPool(std::size_t max_threads = kDefaultThreads,
                      std::chrono::milliseconds idle = kDefaultIdle);
  ~WorkerPool();  // shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);
  // Runs what is queued, then joins every thread; later tasks are dropped.
  void shutdown();
  // Threads alive now, busy or idle.
  std::size_t threads() const;

 private:
  using Threads = std::list<std::thread>;
  struct Waiter {
    std::condition_variable wake;
    bool called = false;
  };
  void work(Threads::iterator self);
  void join_finished(std::unique_lock<std::mutex>& lock);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  std::vector<Waiter*> idle_;                // the last became idle last; guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  Threads threads_;                          // guarded by mutex_
  std::vector<std::thread> finished_;        // ended for idleness, not yet joined; mutex_
};

}  // namespace tollbrook::utils
