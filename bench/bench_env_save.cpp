// Saving the whole .dev.vars list: the file is merged with the list (each
// key's n-th entry takes its n-th line). Entries in reversed order are the
// case a quadratic match shows most; figures per size show the growth.

#include "commands/env.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tollbrook {
namespace {

using commands::env::EnvVariable;

std::vector<EnvVariable> entries(std::int64_t count, const std::string& suffix) {
  std::vector<EnvVariable> out;
  for (std::int64_t i = count - 1; i >= 0; --i)
    out.push_back({"KEY_" + std::to_string(i), "value_" + std::to_string(i) + suffix, false});
  return out;
}

void BM_MergeReversed(benchmark::State& state) {
  const auto first = entries(state.range(0), "");
  const std::string text = commands::env::serialize_env_file(first);
  const auto changed = entries(state.range(0), "_changed");
  for (auto _ : state)
    benchmark::DoNotOptimize(commands::env::merge_entries(text, changed).text.size());
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MergeReversed)
    ->RangeMultiplier(2)
    ->Range(5000, 80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The command as the app calls it: read, check, merge, verify, write.
void BM_SaveEnvVariablesReversed(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tollbrook-bench-env-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dir / ".dev.vars");
    (void)commands::env::save_env_variables(dir.string(), entries(state.range(0), ""));
    auto reversed = entries(state.range(0), "_changed");
    state.ResumeTiming();
    auto saved = commands::env::save_env_variables(dir.string(), std::move(reversed));
    if (!saved.ok())
      state.SkipWithError(saved.error().display().c_str());
  }
  std::filesystem::remove_all(dir);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SaveEnvVariablesReversed)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace tollbrook

BENCHMARK_MAIN();
