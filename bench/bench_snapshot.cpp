// Snapshot create and restore of a given state folder beside `cp -a` of the
// same folder, in interleaved rounds. Run through bench/snapshot_vs_cp.sh,
// which builds 200 MB of state.
// Usage: bench_snapshot --project=DIR [--rounds=N]   (default 7)

#include "interleaved.hpp"
#include "process/child.hpp"
#include "snapshots/store.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using tollbrook::bench::Side;

void print(const char* label, double ms, double cp_ms) {
  std::printf("%-18s %.3f s  (%.2fx cp -a)\n", label, ms / 1000, ms / cp_ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::string project;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--project="))
      project = arg.substr(10);
  }
  if (project.empty()) {
    std::puts("bench_snapshot: run through bench/snapshot_vs_cp.sh (needs --project=DIR)");
    return 0;
  }
  const int rounds = tollbrook::bench::rounds_from(argc, argv, 7);
  const fs::path root(project);
  const fs::path state = root / ".wrangler" / "state";
  const fs::path copy = root / "cp-copy";
  const tollbrook::snapshots::Store store{state, root / ".wrangler" / "snapshots"};

  auto remove_copy = [&] {
    std::error_code ignored;
    fs::remove_all(copy, ignored);
    return true;
  };
  const Side cp{[&] {
                  const tollbrook::process::SpawnRequest request{
                      "/bin/cp", {"-a", state.string(), copy.string()}, std::nullopt, false};
                  auto done = tollbrook::process::run_command(request, std::chrono::minutes(10));
                  return done.ok() && done->success();
                },
                remove_copy, remove_copy};
  const Side create{[&] { return store.create("bench").ok(); },
                    [&] {
                      (void)store.remove("bench");
                      return true;
                    }};
  const Side restore{[&] { return store.restore("bench").ok(); },
                     [&] {
                       (void)store.remove("bench");
                       return store.create("bench").ok();
                     }};
  const auto medians = tollbrook::bench::interleaved_medians({cp, create, restore}, rounds);
  (void)store.remove("bench");
  if (!medians) {
    std::puts("bench_snapshot: a copy, create, restore or delete failed");
    return 1;
  }
  std::printf("medians of %d interleaved rounds\n", rounds);
  std::printf("%-18s %.3f s\n", "cp -a:", (*medians)[0] / 1000);
  print("snapshot_create:", (*medians)[1], (*medians)[0]);
  print("snapshot_restore:", (*medians)[2], (*medians)[0]);
  return 0;
}
