/*
 * Keeps, for each path, the time of its last report and whether a later change is waiting.
 * on_change() either reports at once or marks the path as pending; next_due() tells the caller how
 * long it may sleep, and take_due() then hands over the pending paths. Either kind of report
 * restarts the quiet period.
 */
#include "wrangler/watcher_throttle.hpp"

namespace tollbrook::wrangler {

bool EmitThrottle::quiet_over(const State& state, Clock::time_point now) {
  // Whole milliseconds, fractions dropped: exactly 500 ms is still quiet time.
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - state.last_emitted) >
         kQuietPeriod;
}

bool EmitThrottle::on_change(const std::string& path, Clock::time_point now) {
  auto it = files_.find(path);
  if (it != files_.end() && !quiet_over(it->second, now)) {
    it->second.pending = true;
    return false;
  }
  files_[path] = State{now, false};
  return true;
}

std::vector<std::string> EmitThrottle::take_due(Clock::time_point now) {
  std::vector<std::string> due;
  for (auto& [path, state] : files_) {
    if (state.pending && quiet_over(state, now)) {
      state = State{now, false};
      due.push_back(path);
    }
  }
  return due;
}

std::optional<EmitThrottle::Clock::duration> EmitThrottle::next_due(Clock::time_point now) const {
  std::optional<Clock::duration> next;
  for (const auto& [path, state] : files_) {
    if (!state.pending)
      continue;
    // The extra millisecond matches quiet_over(), which needs more than 500 whole milliseconds. A
    // report at 1000 ms makes the next one due at 1501 ms, so at 1200 ms the wait is 301 ms.
    const auto wait = state.last_emitted + kQuietPeriod + std::chrono::milliseconds(1) - now;
    const auto clamped = wait < Clock::duration::zero() ? Clock::duration::zero() : wait;
    if (!next || clamped < *next)
      next = clamped;
  }
  return next;
}

}  // namespace tollbrook::wrangler
