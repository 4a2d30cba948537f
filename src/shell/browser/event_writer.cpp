/*
 * Runs one poll loop that moves messages from each subscriber's queue to its socket. Other threads
 * hand over connections through added_ and signal an eventfd; the loop then adopts the new
 * streams, flushes every live one without blocking and drops those that ended. The list of open
 * streams is local to the loop, so mutex_ guards just the hand-over and the stop flag.
 */
#include "shell/browser/event_writer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace tollbrook::shell {

namespace {
// A comment line now and then keeps proxies and the page's idle timers quiet.
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
}  // namespace

EventWriter::EventWriter(EventStreams& streams)
    : streams_(streams), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  streams_.set_wake([this] { wake(); });
  thread_ = std::thread([this] { run(); });
}

EventWriter::~EventWriter() {
  stop();
}

void EventWriter::wake() {
  // The eventfd adds up its writes, so several wakes before the loop reads it cost one round.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

void EventWriter::add(utils::UniqueFd fd, std::shared_ptr<EventStreams::Subscriber> subscriber) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      added_.push_back(Stream{std::move(fd), std::move(subscriber), {}, Clock::now()});
      subscriber = nullptr;
    }
  }
  // Still set only when the writer is stopping: the subscriber gives up its place under the limit,
  // and the connection closes on return.
  if (subscriber) {
    streams_.unsubscribe(subscriber);
    return;
  }
  wake();
}

void EventWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    stopping_ = true;
  }
  // Waits for the streams' lock, so once it returns no emit() can call into this writer any more.
  streams_.set_wake(nullptr);
  wake();
  if (thread_.joinable())
    thread_.join();
}

bool EventWriter::flush(Stream& stream, Clock::time_point now) {
  // New messages are taken only after the last batch has gone out whole. A slow page's backlog
  // thus stays in the capped queue instead of growing here.
  if (stream.unsent.empty()) {
    for (const std::string& message : stream.subscriber->take_all())
      stream.unsent += "data: " + message + "\n\n";
    // Closing counts only when nothing was taken, so messages taken this round still go out.
    if (stream.unsent.empty() && stream.subscriber->closed())
      return false;
    if (stream.unsent.empty() && now - stream.last_sent >= kKeepAliveEvery)
      stream.unsent = ": keep-alive\n\n";
  }
  while (!stream.unsent.empty()) {
    const ssize_t n = ::send(stream.fd.get(), stream.unsent.data(), stream.unsent.size(),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full socket keeps the stream and its rest: of 100 bytes with 60 taken, 40 wait for
    // POLLOUT. Other errors end it.
    if (n < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    stream.unsent.erase(0, static_cast<std::size_t>(n));
    stream.last_sent = now;
  }
  return true;
}

void EventWriter::run() {
  std::vector<Stream> open;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back(pollfd{wake_.get(), POLLIN, 0});
    for (const Stream& stream : open) {
      // POLLOUT is asked for only with bytes left over; an idle socket is nearly always writable
      // and would keep poll from sleeping.
      const short want = POLLRDHUP | POLLIN | (stream.unsent.empty() ? 0 : POLLOUT);
      polled.push_back(pollfd{stream.fd.get(), want, 0});
    }
    const int timeout = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveEvery).count());
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR)
      break;
    if (polled[0].revents & POLLIN) {
      // Reset before the queues are read, so a message that arrives during the flushes wakes the
      // next poll.
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t r = ::read(wake_.get(), &count, sizeof count);
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        break;
      for (Stream& stream : added_)
        open.push_back(std::move(stream));
      added_.clear();
    }
    const auto now = Clock::now();
    std::vector<Stream> still_open;
    for (std::size_t i = 0; i < open.size(); ++i) {
      Stream& stream = open[i];
      // Only streams polled this round have revents; new ones start at zero.
      const short revents = i + 1 < polled.size() ? polled[i + 1].revents : 0;
      bool alive = !(revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL));
      if (alive && (revents & POLLIN)) {
        // A page never sends on its event stream: bytes or the end both end it.
        char discard[256];
        alive = ::recv(stream.fd.get(), discard, sizeof discard, MSG_DONTWAIT) < 0 &&
                (errno == EAGAIN || errno == EWOULDBLOCK);
      }
      if (alive)
        alive = flush(stream, now);
      if (alive) {
        still_open.push_back(std::move(stream));
      } else {
        streams_.unsubscribe(stream.subscriber);
      }
    }
    // The ended streams are left in the old list, and their sockets close as it goes out of scope.
    open.swap(still_open);
  }
  for (Stream& stream : open)
    streams_.unsubscribe(stream.subscriber);
  std::lock_guard lock(mutex_);
  for (Stream& stream : added_)
    streams_.unsubscribe(stream.subscriber);
  added_.clear();
}

}  // namespace tollbrook::shell
