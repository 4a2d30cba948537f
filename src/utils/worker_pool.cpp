#include "utils/worker_pool.hpp"

namespace tollbrook::utils {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_(idle) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::shutdown() {
  Threads threads;
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
    finished.swap(finished_);
  }
  ready_.notify_all();
  for (auto& thread : threads)
    thread.join();
  for (auto& thread : finished)
    thread.join();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

void WorkerPool::spawn(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_)
    return;
  join_finished(lock);
  tasks_.push_back(std::move(task));
  if (waiting_ >= tasks_.size() || threads_.size() >= max_threads_) {
    lock.unlock();
    ready_.notify_one();
    return;
  }
  threads_.emplace_front();
  const auto self = threads_.begin();
  *self = std::thread([this, self] { work(self); });
}

void WorkerPool::join_finished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty())
    return;
  std::vector<std::thread> finished;
  finished.swap(finished_);
  lock.unlock();
  for (auto& thread : finished)
    thread.join();  // they have left work(): this does not wait
  lock.lock();
}

void WorkerPool::work(Threads::iterator self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++waiting_;
    const bool woken =
        ready_.wait_for(lock, idle_, [this] { return stopping_ || !tasks_.empty(); });
    --waiting_;
    if (tasks_.empty()) {
      if (stopping_)
        return;  // shutdown() joins this thread
      if (!woken) {
        // Idle too long: hand our handle over to be joined by the next caller.
        finished_.push_back(std::move(*self));
        threads_.erase(self);
        return;
      }
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tollbrook::utils
