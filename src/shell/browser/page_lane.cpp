/*
 * Hands connections from add() to a fixed set of threads through a queue under one mutex. Each
 * thread takes the oldest entry and runs the serve callback on it outside the lock, so a slow
 * answer holds up neither add() nor the other threads.
 */
#include "shell/browser/page_lane.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kBridgePrefix = "/ipc/";
}  // namespace

bool asks_for_bridge(std::string_view head) {
  // In "GET /ipc/x" the space is at 3, so the target is compared from 4. A head without a space is
  // not a bridge request.
  const std::size_t space = head.find(' ');
  return space != std::string_view::npos && head.substr(space + 1).starts_with(kBridgePrefix);
}

PageLane::PageLane(PageLaneLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {
  for (std::size_t i = 0; i < limits_.threads; ++i)
    threads_.emplace_back([this] { work(); });
}

PageLane::~PageLane() {
  stop();
}

void PageLane::add(utils::UniqueFd fd, std::string head) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;  // closed on return
    while (waiting_.size() >= limits_.max_waiting)
      waiting_.pop_front();  // closes
    waiting_.push_back(Waiting{std::move(fd), std::move(head)});
  }
  ready_.notify_one();
}

void PageLane::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    // Set under the mutex, so a thread cannot check the condition, miss the change and then sleep
    // through the notification.
    stopping_ = true;
    waiting_.clear();
  }
  ready_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void PageLane::work() {
  for (;;) {
    Waiting next;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_)
        return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    serve_(std::move(next.fd), std::move(next.head));
  }
}

}  // namespace tollbrook::shell
