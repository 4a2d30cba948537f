#include "shell/browser/page_lane.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kBridgePrefix = "/ipc/";
// The longest method, a space and the prefix fit in this.
constexpr std::size_t kRequestLineLook = 32;
}  // namespace

bool asks_for_bridge(std::string_view head) {
  const std::size_t space = head.find(' ');
  return space != std::string_view::npos && head.substr(space + 1).starts_with(kBridgePrefix);
}

bool asks_for_bridge(int fd) {
  char start[kRequestLineLook];
  ssize_t n = 0;
  do {
    n = ::recv(fd, start, sizeof start, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0 && asks_for_bridge(std::string_view(start, static_cast<std::size_t>(n)));
}

PageLane::PageLane(PageLaneLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {
  for (std::size_t i = 0; i < limits_.threads; ++i)
    threads_.emplace_back([this] { work(); });
}

PageLane::~PageLane() {
  stop();
}

void PageLane::add(utils::UniqueFd fd, std::size_t head_bytes) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;  // closed on return
    while (waiting_.size() >= limits_.max_waiting)
      waiting_.pop_front();  // closes
    waiting_.push_back(Waiting{std::move(fd), head_bytes});
  }
  ready_.notify_one();
}

void PageLane::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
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
    serve_(std::move(next.fd), next.head_bytes);
  }
}

}  // namespace tollbrook::shell
