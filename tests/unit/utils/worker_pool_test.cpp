/*
 * Exercises WorkerPool with real threads: tasks block on each other or sleep, so that the number
 * of threads alive at once becomes visible. Counters are captured by reference and read once the
 * tasks have finished, mostly after shutdown, which returns when the queue is drained.
 */
#include "utils/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tollbrook::utils {
namespace {

using namespace std::chrono_literals;

// Tasks that all wait for each other finish only if none waits for a worker.
TEST(WorkerPool, StartsAThreadForEachBlockedTaskUpToTheCap) {
  constexpr int kTasks = 12;
  WorkerPool pool(kTasks);
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      // Waiting releases the mutex, which lets the next task in to count itself. With 11 threads
      // for the 12 tasks, arrived would stop at 11 and the test would hang.
      all_in.wait(lock, [&] { return arrived == kTasks; });
      ++done;
    });
  }
  pool.shutdown();
  EXPECT_EQ(done, kTasks);
}

TEST(WorkerPool, NeverRunsMoreTasksAtOnceThanItsCap) {
  WorkerPool pool(2);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    pool.spawn([&] {
      const int now = ++running;
      int seen = most.load();
      // A failed exchange reloads seen, so the loop ends once this count is stored or another task
      // has recorded one as high.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The pause makes tasks overlap; without it the peak might stay low even with no cap.
      std::this_thread::sleep_for(1ms);
      --running;
      ++done;
    });
  }
  EXPECT_LE(pool.threads(), 2u);
  pool.shutdown();
  EXPECT_EQ(done, 20);
  EXPECT_LE(most, 2);
}

TEST(WorkerPool, IdleThreadsEndAndNewWorkStartsThemAgain) {
  WorkerPool pool(8, 20ms);
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i)
    pool.spawn([&] {
      std::this_thread::sleep_for(5ms);
      ++done;
    });
  // Eventually, not by a deadline: the threads end once idle.
  while (pool.threads() != 0)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done, 4);
  pool.spawn([&] { ++done; });
  pool.shutdown();
  EXPECT_EQ(done, 5);
}

// Steady work, one call at a time, goes to one thread; the others end.
TEST(WorkerPool, SteadyWorkKeepsOneThreadAndTheRestEnd) {
  WorkerPool pool(8, 50ms);
  std::mutex mutex;
  std::condition_variable all_in;
  int arrived = 0;
  for (int i = 0; i < 4; ++i) {
    pool.spawn([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      all_in.notify_all();
      all_in.wait(lock, [&] { return arrived == 4; });
    });
  }
  {
    // Once all four have arrived, each holds a thread of its own, so the count below must be 4.
    std::unique_lock lock(mutex);
    all_in.wait(lock, [&] { return arrived == 4; });
  }
  EXPECT_EQ(pool.threads(), 4u);
  // The deadline turns a pool that never shrinks into a wrong count instead of an endless loop.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (pool.threads() > 1 && std::chrono::steady_clock::now() < give_up) {
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    // Waiting here keeps one task outstanding at a time, and the 2 ms pause is far below the 50 ms
    // idle time, so one thread stays busy enough to live.
    ran.get_future().wait();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(WorkerPool, ShutdownRunsWhatIsQueuedAndDropsLaterTasks) {
  WorkerPool pool(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i)
    pool.spawn([&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    });
  pool.shutdown();
  EXPECT_EQ(done, 5);
  pool.spawn([&] { ++done; });
  pool.shutdown();
  EXPECT_EQ(done, 5);
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace tollbrook::utils
