/*
 * Pairs an epoll set with an eventfd registered in it, so a write from another thread ends the
 * wait. wait() drains the eventfd and hides it from the caller, while request_stop() sets its flag
 * before waking, so the woken thread finds it set.
 */
#include "shell/browser/wakeable_epoll.hpp"

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>

namespace tollbrook::shell {

WakeableEpoll::WakeableEpoll()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  add(wake_.get(), EPOLLIN);
}

bool WakeableEpoll::add(int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void WakeableEpoll::remove(int fd) {
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
}

void WakeableEpoll::wake() {
  const std::uint64_t one = 1;
  // If the counter is full the write fails instead of blocking, but the eventfd is then readable
  // already and the wait still ends.
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

bool WakeableEpoll::request_stop() {
  if (stopping_.exchange(true))
    return false;
  wake();
  return true;
}

int WakeableEpoll::wait(std::span<epoll_event> ready, int timeout_ms) {
  const int n =
      ::epoll_wait(epoll_.get(), ready.data(), static_cast<int>(ready.size()), timeout_ms);
  // A signal counts as an empty wait, so 0 may mean a timeout, a signal or a wake alone.
  if (n < 0)
    return errno == EINTR ? 0 : -1;
  int kept = 0;
  // Closes the gap the wake leaves: 5, wake, 9 becomes 5, 9 with a count of 2.
  for (int i = 0; i < n; ++i) {
    if (ready[static_cast<std::size_t>(i)].data.fd == wake_.get()) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t r = ::read(wake_.get(), &count, sizeof count);
      continue;
    }
    ready[static_cast<std::size_t>(kept++)] = ready[static_cast<std::size_t>(i)];
  }
  return kept;
}

int wait_ms_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The cast drops fractions: 2.7 ms left gives 2, plus 1 waits 3. A deadline already past gives
  // 1.
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0) + 1);
}

}  // namespace tollbrook::shell
