#include "shell/browser/head_gate.hpp"

#include "shell/browser/socket_reset.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace tollbrook::shell {

namespace {
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr int kMaxEvents = 64;

// Takes `count` bytes that have been looked at off the socket; TCP drops them
// without copying.
bool discard(int fd, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::recv(fd, nullptr, count, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

HeadGate::HeadGate(HeadGateLimits limits, Ready ready)
    : limits_(limits), ready_(std::move(ready)), peek_(limits.max_head_bytes + 1) {
  thread_ = std::thread([this] { run(); });
}

HeadGate::~HeadGate() {
  stop();
}

void HeadGate::admit(utils::UniqueFd fd) {
  {
    std::lock_guard lock(mutex_);
    if (poll_.stopping())
      return;  // closed on return
    admitted_.push_back(std::move(fd));
  }
  poll_.wake();
}

void HeadGate::stop() {
  if (!poll_.request_stop())
    return;
  if (thread_.joinable())
    thread_.join();
}

void HeadGate::run() {
  epoll_event events[kMaxEvents];
  for (;;) {
    // The oldest waiter has the nearest deadline: every waiter gets the same span.
    const int timeout = waiting_.empty() ? -1 : wait_ms_until(waiting_.front().deadline);
    const int n = poll_.wait(events, timeout);
    if (n < 0)
      break;
    for (int i = 0; i < n; ++i) {
      auto found = by_fd_.find(events[i].data.fd);
      if (found != by_fd_.end())
        look(found->second);
    }
    if (poll_.stopping())
      break;
    take_admitted();
    const auto now = Clock::now();
    while (!waiting_.empty() && waiting_.front().deadline <= now)
      drop(waiting_.begin());
  }
  while (!waiting_.empty())
    drop(waiting_.begin());
  std::lock_guard lock(mutex_);
  admitted_.clear();
}

void HeadGate::take_admitted() {
  std::vector<utils::UniqueFd> admitted;
  {
    std::lock_guard lock(mutex_);
    admitted.swap(admitted_);
  }
  for (utils::UniqueFd& fd : admitted) {
    while (waiting_.size() >= limits_.max_waiting)
      drop(waiting_.begin());
    const int raw = fd.get();
    waiting_.push_back(Waiting{std::move(fd), Clock::now() + limits_.deadline});
    const auto it = std::prev(waiting_.end());
    by_fd_[raw] = it;
    // Edge-triggered: each arrival of bytes wakes us once; bytes already
    // there are reported when the descriptor is added.
    if (!poll_.add(raw, EPOLLIN | EPOLLRDHUP | EPOLLET))
      drop(it);
  }
}

void HeadGate::look(Queue::iterator it) {
  const int fd = it->fd.get();
  std::string& head = it->head;
  for (;;) {
    // Room for one byte past the cap, which tells a head that is too long.
    const std::size_t had = head.size();
    const ssize_t n =
        ::recv(fd, peek_.data(), limits_.max_head_bytes + 1 - had, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    if (n <= 0) {
      drop(it);
      return;
    }
    head.append(peek_.data(), static_cast<std::size_t>(n));
    // Only the new bytes, and the three before them that may begin the end.
    const std::size_t end = head.find(kHeadEnd, had < 3 ? 0 : had - 3);
    const std::size_t taken = end == std::string::npos ? head.size() : end + kHeadEnd.size();
    if (!discard(fd, taken - had)) {
      drop(it);
      return;
    }
    if (end != std::string::npos) {
      head.resize(taken);
      poll_.remove(fd);
      utils::UniqueFd ready = std::move(it->fd);
      std::string whole = std::move(head);
      by_fd_.erase(fd);
      waiting_.erase(it);
      ready_(std::move(ready), std::move(whole));
      return;
    }
    if (head.size() > limits_.max_head_bytes) {
      drop(it);
      return;
    }
  }
}

void HeadGate::drop(Queue::iterator it) {
  const int fd = it->fd.get();
  // The kernel would keep what the client has not read of an earlier answer.
  if (has_unacknowledged_bytes(fd))
    reset_on_close(fd);
  poll_.remove(fd);
  by_fd_.erase(fd);
  waiting_.erase(it);  // closes
}

}  // namespace tollbrook::shell
