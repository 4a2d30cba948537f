#pragma once

// A one-way switch that waits can watch: tripped once (at quit), it wakes
// every wait at once and stays tripped.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tollbrook::process {

class Cancellation {
 public:
  void trip() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      tripped_ = true;
    }
    changed_.notify_all();
  }

  bool tripped() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return tripped_;
  }

  // Waits for `pause`, or less when tripped; true when tripped.
  bool wait_for(std::chrono::milliseconds pause) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, pause, [this] { return tripped_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool tripped_ = false;  // guarded by mutex_
};

}  // namespace tollbrook::process
