#pragma once

// The per-file quiet period of the configuration watcher. The first change
// after more than 500 ms of quiet is reported at once; changes inside the
// period are held back, and one trailing report follows once the period has
// passed, so the last write of a burst (truncate then write, or a save by
// rename) is always seen.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler {

class EmitThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietPeriod{500};

  // True when the change is to be reported now (its time is then recorded).
  bool on_change(const std::string& path, Clock::time_point now);
  // Paths whose held-back change is now due; each is recorded as reported.
  std::vector<std::string> take_due(Clock::time_point now);
  // Time until the next held-back change is due, or none.
  std::optional<Clock::duration> next_due(Clock::time_point now) const;

 private:
  struct State {
    Clock::time_point last_emitted;
    bool pending = false;
  };
  static bool quiet_over(const State& state, Clock::time_point now);
  std::map<std::string, State> files_;
};

}  // namespace tollbrook::wrangler
