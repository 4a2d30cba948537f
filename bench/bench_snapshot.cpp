// Snapshot create and restore of a given state folder, timed. Run through
// bench/snapshot_vs_cp.sh, which builds 200 MB of state and times `cp -a`
// of the same folder beside it. Usage: bench_snapshot --project=DIR

#include "snapshots/store.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  std::string project;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--project="))
      project = arg.substr(10);
  }
  if (project.empty()) {
    std::puts("bench_snapshot: run through bench/snapshot_vs_cp.sh (needs --project=DIR)");
    return 0;
  }
  const std::filesystem::path root(project);
  const tollbrook::snapshots::Store store{root / ".wrangler" / "state",
                                          root / ".wrangler" / "snapshots"};
  auto timed = [](auto&& step) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = step();
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              : -1.0;
  };
  const double create = timed([&] { return store.create("bench").ok(); });
  const double restore = timed([&] { return store.restore("bench").ok(); });
  std::printf("snapshot_create:  %.3f s\nsnapshot_restore: %.3f s\n", create, restore);
  return create < 0 || restore < 0 ? 1 : 0;
}
