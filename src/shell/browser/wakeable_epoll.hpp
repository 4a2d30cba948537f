#pragma once

// An epoll set that another thread can wake, for the threads that watch many
// connections at once (the head gate, the answer drain).

#include "utils/unique_fd.hpp"

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

namespace tollbrook::shell {

class WakeableEpoll {
 public:
  WakeableEpoll();

  bool add(int fd, std::uint32_t events);
  void remove(int fd);
  // Ends the current or next wait early; any thread.
  void wake();
  // Marks the set's thread as stopping and wakes it; false if it was already.
  bool request_stop();
  bool stopping() const { return stopping_; }
  // Waits up to `timeout_ms` (-1: no limit) and fills `ready` with the
  // descriptors that are ready, never the wake; their count, or -1 when the
  // set cannot be waited on.
  int wait(std::span<epoll_event> ready, int timeout_ms);

 private:
  utils::UniqueFd epoll_;
  utils::UniqueFd wake_;
  std::atomic<bool> stopping_{false};
};

// Milliseconds to wait for `deadline` to pass (at least one, so that it has).
int wait_ms_until(std::chrono::steady_clock::time_point deadline);

}  // namespace tollbrook::shell
