#pragma once

// Holds new and idle connections until a whole request head has arrived, on
// one thread of its own, so that clients that never finish their headers
// never occupy a worker. A head that takes longer than the deadline, or grows
// beyond the size cap, closes its connection; when too many wait, the one
// that has waited longest goes first.
//
// The gate takes each byte of a head off the socket once it has looked at it,
// and never past the head's end, so that a head sent a byte at a time costs
// as little as one sent whole.

#include "shell/browser/wakeable_epoll.hpp"
#include "utils/unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tollbrook::shell {

struct HeadGateLimits {
  std::chrono::milliseconds deadline{5000};
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_waiting = 256;
};

class HeadGate {
 public:
  // Called on the gate's thread with a connection whose head is complete and
  // the head, blank line included; what follows it is still on the socket.
  using Ready = std::function<void(utils::UniqueFd fd, std::string head)>;

  HeadGate(HeadGateLimits limits, Ready ready);
  ~HeadGate();  // stops and joins
  HeadGate(const HeadGate&) = delete;
  HeadGate& operator=(const HeadGate&) = delete;

  // Takes the connection; after stop() it is closed at once.
  void admit(utils::UniqueFd fd);
  // Closes every waiting connection and ends the thread.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    utils::UniqueFd fd;
    Clock::time_point deadline;
    std::string head;  // taken off the socket so far
  };
  using Queue = std::list<Waiting>;

  void run();
  void take_admitted();
  void look(Queue::iterator it);
  void drop(Queue::iterator it);

  const HeadGateLimits limits_;
  const Ready ready_;
  WakeableEpoll poll_;
  std::vector<char> peek_;

  std::mutex mutex_;
  std::vector<utils::UniqueFd> admitted_;  // guarded by mutex_

  // Gate thread only: oldest first, and by descriptor.
  Queue waiting_;
  std::unordered_map<int, Queue::iterator> by_fd_;
  std::thread thread_;
};

}  // namespace tollbrook::shell
