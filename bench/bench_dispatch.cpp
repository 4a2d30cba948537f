// Dispatching a trivial command: arguments read and checked, span opened,
// result serialised.

#include "commands/dispatcher.hpp"
#include "logging/pipeline.hpp"

#include <benchmark/benchmark.h>

namespace tollbrook {
namespace {

Result<nlohmann::json> status_of(std::string project_path, std::optional<std::uint64_t> limit,
                                 SharedPtr<wrangler::ProcessManager> manager) {
  auto guard = manager->lock();
  return nlohmann::json{{"running", (*guard)->find(project_path) != nullptr},
                        {"limit", limit.value_or(0)}};
}

const std::vector<commands::CommandSpec> kTable = {commands::command<&status_of>(
    "get_wrangler_status", commands::Mode::Sync, "tollbrook_lib::commands::wrangler",
    {{"projectPath"}, {"limit"}})};

void BM_DispatchSyncCommand(benchmark::State& state) {
  std::string error;
  // Spans are enabled but go nowhere visible: the file output is off.
  logging::install({*logging::Filter::parse("tollbrook=info"), false, false, std::nullopt}, error);
  utils::WorkerPool pool(1);
  commands::ManagedState managed;
  managed.process_manager = wrangler::create_process_manager();
  commands::Dispatcher dispatcher(managed, pool, kTable);
  const nlohmann::json args = {{"projectPath", "/home/dev/projects/app"}, {"limit", 100}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    dispatcher.dispatch_command(
        {"get_wrangler_status", {args, false}, [&bytes](commands::CommandReply reply) {
           bytes += reply.body.size();
         }});
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_DispatchSyncCommand);

}  // namespace
}  // namespace tollbrook

BENCHMARK_MAIN();
