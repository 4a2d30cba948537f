#pragma once

// Writes every open event stream from one thread of its own, so that held
// streams never occupy a worker. A stream ends when its page closes it, when
// a write fails, or at stop(); a page that stops reading loses the oldest
// events (the subscriber's queue is capped), never the backend's memory.

#include "shell/browser/event_stream.hpp"
#include "utils/unique_fd.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tollbrook::shell {

class EventWriter {
 public:
  explicit EventWriter(EventStreams& streams);
  ~EventWriter();  // stops and joins
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Takes a connection whose response head has been sent; the stream body
  // follows until either side closes.
  void add(utils::UniqueFd fd, std::shared_ptr<EventStreams::Subscriber> subscriber);
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Stream {
    utils::UniqueFd fd;
    std::shared_ptr<EventStreams::Subscriber> subscriber;
    std::string unsent;
    Clock::time_point last_sent;
  };

  void run();
  void wake();
  // False once the stream is over.
  bool flush(Stream& stream, Clock::time_point now);

  EventStreams& streams_;
  utils::UniqueFd wake_;

  std::mutex mutex_;
  std::vector<Stream> added_;  // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  std::thread thread_;
};

}  // namespace tollbrook::shell
