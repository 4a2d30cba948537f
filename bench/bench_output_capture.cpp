// Output capture under a flood: a child prints lines as fast as it can and
// one reader splits, classifies and stores them, as the dev-server readers
// do. Reports lines stored per second, the store's size and the process's
// resident memory, which must stay flat however long the flood runs.

#include "process/child.hpp"
#include "process/lines.hpp"
#include "wrangler/console.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using namespace tollbrook::wrangler;
using tollbrook::process::ChildProcess;
using tollbrook::process::SpawnRequest;

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

void BM_CaptureFlood(benchmark::State& state) {
  const auto lines = state.range(0);
  const std::string project = "/bench/flood";
  std::int64_t stored = 0;
  for (auto _ : state) {
    SpawnRequest request{"/bin/sh",
                         {"-c",
                          "yes '[wrn] flood line with some padding to look like a log' | "
                          "head -n " +
                              std::to_string(lines)},
                         std::nullopt,
                         true};
    auto child = ChildProcess::spawn(request);
    if (!child.ok()) {
      state.SkipWithError("spawn failed");
      return;
    }
    tollbrook::utils::UniqueFd out = child->take_stdout();
    tollbrook::process::LineSplitter splitter;
    auto keep = [&](std::string line) {
      std::string level = console::parse_log_level(line);
      console::add_console_log(project, std::move(level), std::move(line), "stdout");
      ++stored;
    };
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(out.get(), buffer, sizeof buffer)) > 0)
      splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), keep);
    splitter.finish(keep);
    child->wait();
  }
  state.SetItemsProcessed(stored);
  state.counters["stored_now"] =
      static_cast<double>(console::get_console_logs(project, 1u << 20).size());
  state.counters["rss_mib"] = resident_mib();
}
BENCHMARK(BM_CaptureFlood)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
