/*
 * Runs queued tasks on threads that are started on demand up to a cap. spawn() queues a task, then
 * wakes the thread idle for the shortest time, starts a new one, or leaves the task to a busy
 * thread. work() drains the queue and sleeps between tasks. One mutex guards the shared state and
 * is released while a task runs or a thread is joined.
 */
#include "utils/worker_pool.hpp"

namespace tollbrook::utils {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_time_(idle) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::shutdown() {
  Threads threads;
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // The handles are taken out under the lock but joined after it, since work() needs the mutex
    // to finish.
    threads.swap(threads_);
    finished.swap(finished_);
    for (Waiter* waiter : idle_)
      waiter->wake.notify_one();
  }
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
  if (!idle_.empty()) {
    Waiter* waiter = idle_.back();
    // Removed by the caller, not by the woken thread, so another spawn() cannot pick the same
    // waiter before it runs.
    idle_.pop_back();
    waiter->called = true;
    waiter->wake.notify_one();
    return;
  }
  if (threads_.size() >= max_threads_)
    return;  // a busy thread takes it when done
  // The list node comes first: its iterator stays valid while other nodes come and go. work()
  // begins by taking the mutex held here, so the handle is stored before the thread can move it.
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
  Waiter me;
  for (;;) {
    if (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // Tested after the queue, so tasks already queued at shutdown still run.
    if (stopping_)
      return;  // shutdown() joins this thread
    me.called = false;
    idle_.push_back(&me);
    me.wake.wait_for(lock, idle_time_, [&] { return me.called || stopping_; });
    if (!me.called)
      std::erase(idle_, &me);
    // Once stopping_ is set, shutdown() has swapped the list out and owns this handle, so the
    // thread must not erase its node.
    if (!me.called && !stopping_ && tasks_.empty()) {
      // Idle too long: hand our handle over to be joined by the next caller.
      finished_.push_back(std::move(*self));
      threads_.erase(self);
      return;
    }
  }
}

}  // namespace tollbrook::utils
