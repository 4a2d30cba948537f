/*
 * Finishes sending answers that could not be written in one go, using one thread and non-blocking
 * sockets. Callers put answers in a queue guarded by the mutex and wake the thread; the thread
 * moves them into its own list, which it alone touches and so needs no lock. From there an answer
 * is sent piece by piece until it is complete, fails, passes its deadline or is dropped to make
 * room. A finished connection is either handed back through the callback or shut down and held
 * until the client closes.
 */
#include "shell/browser/answer_drain.hpp"

#include "shell/browser/socket_reset.hpp"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tollbrook::shell {

namespace {
constexpr int kMaxEvents = 64;
}

AnswerDrain::AnswerDrain(AnswerDrainLimits limits, Written written)
    : limits_(limits), written_(std::move(written)) {
  thread_ = std::thread([this] { run(); });
}

AnswerDrain::~AnswerDrain() {
  stop();
}

void AnswerDrain::add(utils::UniqueFd fd, std::string unsent, Clock::time_point deadline,
                      bool kept) {
  {
    std::lock_guard lock(mutex_);
    // Checked under the mutex that run() takes for its last sweep of the queue, so an answer is
    // either queued in time for that sweep or refused. A refused one leaves `fd` valid, and it is
    // reset below.
    if (!poll_.stopping()) {
      added_.push_back(Answer{.fd = std::move(fd),
                              .unsent = std::move(unsent),
                              .deadline = deadline,
                              .progressed = Clock::now(),
                              .kept = kept});
    }
  }
  if (fd.valid()) {
    reset_on_close(fd.get());
    return;
  }
  poll_.wake();
}

void AnswerDrain::stop() {
  if (!poll_.request_stop())
    return;
  if (thread_.joinable())
    thread_.join();
}

void AnswerDrain::run() {
  epoll_event events[kMaxEvents];
  for (;;) {
    // With no answers there is no deadline to meet, so the wait lasts until an event or a wake.
    int timeout = -1;
    if (!answers_.empty()) {
      const auto nearest = std::min_element(
          answers_.begin(), answers_.end(),
          [](const Answer& a, const Answer& b) { return a.deadline < b.deadline; });
      timeout = wait_ms_until(nearest->deadline);
    }
    const int n = poll_.wait(events, timeout);
    if (n < 0)
      break;
    for (int i = 0; i < n; ++i) {
      auto found = by_fd_.find(events[i].data.fd);
      if (found == by_fd_.end())
        continue;
      const Answers::iterator it = found->second;
      // Before the answer is fully sent, a client that closed only its sending side may still be
      // reading, so that alone does not end it; a socket error always does.
      if ((events[i].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0 &&
          (it->finishing || (events[i].events & EPOLLERR) != 0)) {
        // The client is gone, or has closed after reading its answer.
        finish(it, has_unacknowledged_bytes(it->fd.get()));
        continue;
      }
      if ((events[i].events & EPOLLOUT) != 0 && !it->finishing)
        advance(it);
    }
    if (poll_.stopping())
      break;
    // Done after the events: a new connection can reuse a descriptor number closed in this batch,
    // and an old event must not be applied to it.
    take_added();
    const auto now = Clock::now();
    for (auto it = answers_.begin(); it != answers_.end();) {
      // finish() erases the element, so the next position is taken first.
      const auto next = std::next(it);
      if (it->deadline <= now)
        finish(it, true);
      it = next;
    }
  }
  while (!answers_.empty())
    finish(answers_.begin(), true);
  std::lock_guard lock(mutex_);
  for (Answer& answer : added_)
    reset_on_close(answer.fd.get());
  added_.clear();
}

void AnswerDrain::take_added() {
  std::vector<Answer> added;
  {
    std::lock_guard lock(mutex_);
    added.swap(added_);
  }
  for (Answer& answer : added) {
    // Room is made before the new answer joins the list, so it cannot be chosen as the one to
    // drop.
    make_room(unsent_bytes(answer));
    const int raw = answer.fd.get();
    held_bytes_ += unsent_bytes(answer);
    answers_.push_back(std::move(answer));
    const auto it = std::prev(answers_.end());
    by_fd_[raw] = it;
    // Edge-triggered events report changes only, so advance() has to send until the socket would
    // block, or no further event may come.
    if (!poll_.add(raw, EPOLLOUT | EPOLLRDHUP | EPOLLET)) {
      finish(it, true);
      continue;
    }
    advance(it);
  }
}

// Returns true while the answer is still in the list; after false the iterator is no longer valid.
bool AnswerDrain::advance(Answers::iterator it) {
  Answer& answer = *it;
  while (answer.sent < answer.unsent.size()) {
    const ssize_t n = ::send(answer.fd.get(), answer.unsent.data() + answer.sent,
                             answer.unsent.size() - answer.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return true;
    if (n <= 0) {
      finish(it, true);
      return false;
    }
    // If 4096 of 10000 bytes are taken, the next send starts at offset 4096 and 5904 bytes still
    // count as held.
    answer.sent += static_cast<std::size_t>(n);
    held_bytes_ -= static_cast<std::size_t>(n);
    answer.progressed = Clock::now();
  }
  if (answer.kept) {
    const int fd = answer.fd.get();
    // The connection leaves the poll, the map and the list before the callback runs, since its new
    // owner may close it at once.
    poll_.remove(fd);
    utils::UniqueFd written = std::move(answer.fd);
    by_fd_.erase(fd);
    answers_.erase(it);
    written_(std::move(written));
    return false;
  }
  // The end of the answer goes out after the rest; the client closes once
  // it has read it all.
  std::string().swap(answer.unsent);
  // Must be zeroed along with the emptied text: unsent_bytes() subtracts it from a size of 0 and
  // would wrap around.
  answer.sent = 0;
  answer.finishing = true;
  ::shutdown(answer.fd.get(), SHUT_WR);
  return true;
}

void AnswerDrain::finish(Answers::iterator it, bool reset) {
  const int fd = it->fd.get();
  if (reset)
    reset_on_close(fd);
  // Removed from the poll while the descriptor is still open; erasing the answer closes it.
  poll_.remove(fd);
  held_bytes_ -= unsent_bytes(*it);
  by_fd_.erase(fd);
  answers_.erase(it);  // closes
}

void AnswerDrain::make_room(std::size_t bytes) {
  // Drops the answers that have gone longest without progress. With a limit of 100 bytes and 90
  // held, a new answer of 20 forces a drop; one of 150 empties the list and is then accepted
  // anyway.
  while (!answers_.empty() && (held_bytes_ + bytes > limits_.max_unsent_bytes ||
                               answers_.size() >= limits_.max_connections)) {
    const auto stalled = std::min_element(
        answers_.begin(), answers_.end(),
        [](const Answer& a, const Answer& b) { return a.progressed < b.progressed; });
    finish(stalled, true);
  }
}

std::size_t AnswerDrain::unsent_bytes(const Answer& answer) const {
  return answer.unsent.size() - answer.sent;
}

}  // namespace tollbrook::shell
