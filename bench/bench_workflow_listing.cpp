// Listing workflow instances from the runtime's state files: 1,000 instance
// files, one page of 10 at the start and at the end; medians of repeated
// runs. Its peer, the runtime's explorer listing, needs a running server:
// bench_devserver_roundtrip sets the two side by side.

#include "../tests/support/workflow_files.hpp"
#include "wrangler/workflow_state.hpp"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ws = tollbrook::wrangler::workflow_state;

constexpr int kInstances = 1000;

struct StateFolder {
  StateFolder() {
    std::string pattern = (fs::temp_directory_path() / "tollbrook-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    const auto dir = persist() / "v3" / "workflows" / "miniflare-workflows-bench-flow";
    fs::create_directories(dir);
    for (int i = 0; i < kInstances; ++i) {
      char id[37];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      char created[32];
      std::snprintf(created, sizeof created, "2026-01-01T%02d:%02d:%02d.000Z", i / 3600,
                    i / 60 % 60, i % 60);
      tollbrook::testing::write_instance(dir / (std::string(id) + ".sqlite"),
                                         {id, created, i % 6, R"({"result":{"n":1}})", ""});
    }
  }
  ~StateFolder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path persist() const { return root / "state"; }
  fs::path root;
};

void BM_WorkflowPage(benchmark::State& state) {
  static const StateFolder folder;
  const auto offset = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    auto page = ws::list_instances(folder.root, folder.persist(), "BENCH_FLOW", 10, offset);
    if (!page.ok() || page.value().total != kInstances || page.value().instances.size() != 10) {
      state.SkipWithError("the listing did not answer 10 of 1,000");
      return;
    }
    benchmark::DoNotOptimize(page);
  }
}
// Medians of repeated runs: one run of a slow page is a few iterations.
BENCHMARK(BM_WorkflowPage)
    ->Arg(0)
    ->Arg(990)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
