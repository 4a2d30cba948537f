// Snapshot create and restore of a given state folder, timed. Run through
// bench/snapshot_vs_cp.sh, which builds 200 MB of state and times `cp -a`
// of the same folder beside it.
// Usage: bench_snapshot --project=DIR [--runs=N] [--cp=SECONDS]

#include "snapshots/store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print(const char* label, double seconds, double cp) {
  if (cp > 0)
    std::printf("%-18s %.3f s  (%.2fx cp -a)\n", label, seconds, seconds / cp);
  else
    std::printf("%-18s %.3f s\n", label, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::string project;
  int runs = 5;
  double cp = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--project="))
      project = arg.substr(10);
    else if (arg.starts_with("--runs="))
      runs = std::max(1, std::stoi(std::string(arg.substr(7))));
    else if (arg.starts_with("--cp="))
      cp = std::stod(std::string(arg.substr(5)));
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
  std::vector<double> creates;
  std::vector<double> restores;
  for (int run = 0; run < runs; ++run) {
    const double create = timed([&] { return store.create("bench").ok(); });
    const double restore = timed([&] { return store.restore("bench").ok(); });
    if (create < 0 || restore < 0 || !store.remove("bench").ok()) {
      std::puts("bench_snapshot: a create, restore or delete failed");
      return 1;
    }
    creates.push_back(create);
    restores.push_back(restore);
  }
  print("snapshot_create:", median(creates), cp);
  print("snapshot_restore:", median(restores), cp);
  return 0;
}
