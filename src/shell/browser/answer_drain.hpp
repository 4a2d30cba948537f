#pragma once

// Writes the rest of the page lane's answers on one thread of its own, so
// that a client who never reads holds no lane thread. What it holds is
// bounded: the unsent bytes of all answers together and the connections in
// count; past either, the connection that has gone longest without taking a
// byte is reset. An answer not taken whole by its deadline is reset too, so
// the kernel lets go of what it still queues for that client.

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

struct AnswerDrainLimits {
  std::size_t max_unsent_bytes = 16u << 20;
  std::size_t max_connections = 256;
};

class AnswerDrain {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on the drain's thread with a kept connection whose answer has gone
  // out whole.
  using Written = std::function<void(utils::UniqueFd fd)>;

  AnswerDrain(AnswerDrainLimits limits, Written written);
  ~AnswerDrain();  // stops and joins
  AnswerDrain(const AnswerDrain&) = delete;
  AnswerDrain& operator=(const AnswerDrain&) = delete;

  // Takes a connection and the rest of its answer (may be empty), to be
  // written by `deadline`. A connection not `kept` is closed once the client
  // has read it all and closed its end, or reset at the deadline.
  void add(utils::UniqueFd fd, std::string unsent, Clock::time_point deadline, bool kept);
  // Resets every connection it holds and ends the thread.
  void stop();

 private:
  struct Answer {
    utils::UniqueFd fd;
    std::string unsent;
    std::size_t sent = 0;
    Clock::time_point deadline;
    Clock::time_point progressed;
    bool kept = false;
    bool finishing = false;  // all sent, not kept: waits for the client's close
  };
  using Answers = std::list<Answer>;

  void run();
  void take_added();
  // Sends what the socket takes; false once the answer is over.
  bool advance(Answers::iterator it);
  void finish(Answers::iterator it, bool reset);
  void make_room(std::size_t bytes);
  std::size_t unsent_bytes(const Answer& answer) const;

  const AnswerDrainLimits limits_;
  const Written written_;
  WakeableEpoll poll_;

  std::mutex mutex_;
  std::vector<Answer> added_;  // guarded by mutex_

  // Drain thread only.
  Answers answers_;
  std::unordered_map<int, Answers::iterator> by_fd_;
  std::size_t held_bytes_ = 0;
  std::thread thread_;
};

}  // namespace tollbrook::shell
