#pragma once

// Browser mode's event sink: every backend event and channel message goes to
// every open event stream as one SSE "data:" line.

#include "app/app_handle.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tollbrook::shell {

class EventStreams : public app::AppHandle {
 public:
  class Subscriber {
   public:
    // Every message queued so far, oldest first.
    std::vector<std::string> take_all();
    bool closed();

   private:
    friend class EventStreams;
    std::mutex mutex_;
    std::deque<std::string> queue_;  // guarded by mutex_
    bool closed_ = false;            // guarded by mutex_
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // None when `limit` streams are open already.
  std::shared_ptr<Subscriber> subscribe(std::size_t limit);
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  // Ends every stream (at shutdown).
  void close_all();
  std::size_t count();
  // Called after each message is queued and at close_all(), with the streams'
  // lock held: it must only signal the thread that writes them.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<Subscriber>> subscribers_;  // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_
  std::function<void()> wake_;                         // guarded by mutex_
};

}  // namespace tollbrook::shell
