#pragma once

// A plain sleep of the calling thread, for the fixed waits of the
// process-handling code. Never call it while holding a lock.

#include <chrono>
#include <thread>

namespace tollbrook::utils {

inline void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tollbrook::utils
