#pragma once

// Browser mode's event sink: every backend event and channel message goes to
// every open event stream as one SSE "data:" line.

#include "app/app_handle.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tollbrook::shell {

class EventStreams : public app::AppHandle {
 public:
  class Subscriber {
   public:
    // The next message, or none after `wait` (a chance to send a keep-alive)
    // or once the streams are closed.
    std::optional<std::string> next(std::chrono::milliseconds wait);
    bool closed();

   private:
    friend class EventStreams;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;  // guarded by mutex_
    bool closed_ = false;            // guarded by mutex_
  };

  void emit(std::string_view event, const nlohmann::json& payload) override;

  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  // Ends every stream (at shutdown).
  void close_all();
  std::size_t count();

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Subscriber>> subscribers_;  // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_
};

}  // namespace tollbrook::shell
