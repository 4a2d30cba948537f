#pragma once

// What the benchmarks share: the sides of a comparison timed in interleaved
// rounds, and their medians.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tollbrook::bench {

using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "--rounds=N" among the arguments, else `fallback`; others are ignored
// (the bench runner passes every benchmark the same flags).
inline int rounds_from(int argc, char** argv, int fallback) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--rounds="))
      return std::max(1, std::atoi(argv[i] + 9));
  }
  return fallback;
}

// One side of a comparison: the timed run, with untimed steps before and
// after it. A step that answers false ends the comparison.
struct Side {
  std::function<bool()> run;
  std::function<bool()> before = [] { return true; };
  std::function<bool()> after = [] { return true; };
};

// `rounds` rounds in which every side runs once, a different side first in
// each round; each side's median time in ms, none when a step failed.
inline std::optional<std::vector<double>> interleaved_medians(const std::vector<Side>& sides,
                                                              int rounds) {
  std::vector<std::vector<double>> times(sides.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t which = (static_cast<std::size_t>(round) + k) % sides.size();
      const Side& side = sides[which];
      if (!side.before())
        return std::nullopt;
      const auto start = Clock::now();
      const bool ok = side.run();
      times[which].push_back(ms_since(start));
      if (!ok || !side.after())
        return std::nullopt;
    }
  }
  std::vector<double> medians;
  for (auto& side_times : times)
    medians.push_back(median(std::move(side_times)));
  return medians;
}

}  // namespace tollbrook::bench
