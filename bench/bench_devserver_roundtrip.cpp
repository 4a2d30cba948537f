// Round trips of the storage commands through the dispatcher against the real
// `wrangler dev` on the fixture project: kv_list's first page and all pages
// of 10,000 keys, d1_query returning 10,000 rows and r2_get_content of 1 MiB;
// get_logs of a full request log (1,000 entries); and the memory a flood of
// 10,000 console lines costs. The timed part is the command and its answer's
// text, which the page, not this program, parses. Prints medians of
// repeated runs only.
// Needs the pinned wrangler of tests/e2e (npm ci there); skipped without it.

#include "../tests/support/command_runner.hpp"
#include "../tests/support/free_port.hpp"

#include "utils/http_client.hpp"
#include "wrangler/process.hpp"
#include "wrangler/watcher.hpp"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <chrono>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tollbrook::testing::Answer;
using tollbrook::testing::CommandRunner;

constexpr int kKeys = 10000;
constexpr int kRows = 10000;
constexpr std::size_t kObjectBytes = 1 << 20;
constexpr int kRequests = 1000;  // the request log's capacity
constexpr int kFloodLines = 10000;

// Resident memory of this process (the console capture lives here), in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

class Server {
 public:
  Server() {
    std::string pattern = (fs::temp_directory_path() / "tollbrook-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    const fs::path bin = fs::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules/.bin";
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin")).c_str(), 1);
    ::setenv("WRANGLER_SEND_METRICS", "false", 1);
    ::unsetenv("TOLLBROOK_API_PATH");
    if (!fs::exists(bin / "wrangler")) {
      error_ = "wrangler is not installed: run \"npm ci\" in tests/e2e";
      return;
    }
    fs::create_directories(root_ / "home/.local/share");
    project_ = root_ / "project";
    fs::copy(fs::path(TOLLBROOK_SOURCE_DIR) / "tests/fixtures/worker-project", project_,
             fs::copy_options::recursive);

    tollbrook::commands::ManagedState state;
    state.process_manager =
        tollbrook::make_shared_state<tollbrook::wrangler::ProcessManager>(TOLLBROOK_SOURCE_DIR);
    state.config_watcher = tollbrook::make_shared_state<tollbrook::wrangler::ConfigWatcher>();
    runner_ = std::make_unique<CommandRunner>(std::move(state));
    const Answer started =
        call("start_wrangler",
             {{"extraArgs", "--port " + std::to_string(tollbrook::testing::free_port())}});
    if (!started.ok)
      error_ = "start_wrangler: " + started.text();
    else
      seed();
  }

  ~Server() {
    if (runner_) {
      if (auto guard = runner_->manager()->lock())
        (*guard)->stop_all();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Answer call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    return runner_->call(name, std::move(args));
  }
  // The answer's text only: the page, not this program, reads it.
  std::string text(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    auto reply = runner_->reply(name, std::move(args));
    return reply && reply->ok ? std::move(reply->body) : std::string();
  }
  const std::string& error() const { return error_; }

 private:
  void seed() {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
      writers.emplace_back([&] {
        for (int i = next++; i < kKeys; i = next++) {
          char key[32];
          std::snprintf(key, sizeof key, "key-%05d", i);
          if (!call("kv_put", {{"namespace", "KV"}, {"key", key}, {"value", "v"}}).ok)
            ++failed;
        }
      });
    }
    for (auto& writer : writers)
      writer.join();
    if (failed > 0)
      error_ = std::to_string(failed.load()) + " kv_put calls failed";

    call("d1_query",
         {{"database", "DB"}, {"sql", "CREATE TABLE rows (id INTEGER PRIMARY KEY, label TEXT)"}});
    const Answer rows = call(
        "d1_query",
        {{"database", "DB"},
         {"sql",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
          "WHERE i < " +
              std::to_string(kRows) + ") INSERT INTO rows (label) SELECT 'row ' || i FROM n"}});
    if (!rows.ok)
      error_ = "d1 seed: " + rows.text();

    const fs::path blob = root_ / "blob.txt";
    std::ofstream(blob) << std::string(kObjectBytes, 'x');
    const Answer uploaded =
        call("r2_upload", {{"bucket", "BUCKET"}, {"key", "blob.txt"}, {"source", blob.string()}});
    if (!uploaded.ok)
      error_ = "r2 seed: " + uploaded.text();

    // A full request log: the wrapper records every request it forwards.
    const Answer status = call("get_wrangler_status", nlohmann::json::object());
    port_ = status.value.value("port", 0);
    next = 0;
    failed = 0;
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
      clients.emplace_back([&] {
        for (int i = next++; i < kRequests; i = next++) {
          if (!worker("/kv?key=key-" + std::to_string(i)))
            ++failed;
        }
      });
    }
    for (auto& client : clients)
      client.join();
    if (failed > 0)
      error_ = std::to_string(failed.load()) + " logged requests failed";
  }

 public:
  // One request to the user's worker through the wrapper; zero waits for ever.
  bool worker(const std::string& target, std::chrono::milliseconds limit = {}) const {
    const tollbrook::utils::http::Client client({.total = limit});
    auto reply = client.send({"GET", "http://127.0.0.1:" + std::to_string(port_) + target});
    return reply && reply->success();
  }

 private:
  int port_ = 0;

  fs::path root_;
  fs::path project_;
  std::unique_ptr<CommandRunner> runner_;
  std::string error_;
};

Server* server = nullptr;

bool usable(benchmark::State& state) {
  if (server->error().empty())
    return true;
  state.SkipWithError(server->error().c_str());
  return false;
}

// How many items the answer's list `key` holds (0 for a failed call).
std::size_t items_in(const std::string& answer, const char* key) {
  const auto value = nlohmann::json::parse(answer, nullptr, false);
  return value.is_object() && value.contains(key) ? value[key].size() : 0;
}

// A listing page's cursor, none on the last page. The cursor and the
// completion flag close the answer, so only its short tail is read.
std::optional<std::string> next_cursor(const std::string& answer) {
  const auto at = answer.rfind(",\"cursor\":");
  if (at == std::string::npos)
    return std::nullopt;
  const auto tail = nlohmann::json::parse("{" + answer.substr(at + 1), nullptr, false);
  if (!tail.is_object() || tail.value("list_complete", true) || !tail["cursor"].is_string())
    return std::nullopt;
  return tail["cursor"].get<std::string>();
}

void BM_KvListFirstPage(benchmark::State& state) {
  if (!usable(state))
    return;
  const nlohmann::json args = {{"namespace", "KV"}};
  std::string answer;
  for (auto _ : state)
    answer = server->text("kv_list", args);
  state.counters["keys"] = static_cast<double>(items_in(answer, "keys"));
  state.counters["answer_kib"] = static_cast<double>(answer.size()) / 1024;
}

void BM_KvListAllPages(benchmark::State& state) {
  if (!usable(state))
    return;
  std::size_t pages = 0;
  for (auto _ : state) {
    pages = 0;
    nlohmann::json args = {{"namespace", "KV"}};
    for (;;) {
      const std::string page = server->text("kv_list", args);
      ++pages;
      const auto cursor = next_cursor(page);
      if (!cursor)
        break;
      args["cursor"] = *cursor;
    }
  }
  state.counters["pages"] = static_cast<double>(pages);
}

void BM_D1Query(benchmark::State& state) {
  if (!usable(state))
    return;
  const nlohmann::json args = {{"database", "DB"}, {"sql", "SELECT id, label FROM rows"}};
  std::string answer;
  for (auto _ : state)
    answer = server->text("d1_query", args);
  state.counters["rows"] = static_cast<double>(items_in(answer, "rows"));
  state.counters["answer_kib"] = static_cast<double>(answer.size()) / 1024;
}

void BM_R2GetContent(benchmark::State& state) {
  if (!usable(state))
    return;
  const nlohmann::json args = {
      {"bucket", "BUCKET"}, {"key", "blob.txt"}, {"maxSize", 2 * kObjectBytes}};
  std::string answer;
  for (auto _ : state)
    answer = server->text("r2_get_content", args);
  const auto value = nlohmann::json::parse(answer, nullptr, false);
  state.counters["bytes"] = value.is_object() ? value.value("size", 0.0) : 0.0;
}

void BM_GetLogsFull(benchmark::State& state) {
  if (!usable(state))
    return;
  const nlohmann::json args = {{"limit", kRequests}};
  std::string answer;
  for (auto _ : state)
    answer = server->text("get_logs", args);
  state.counters["logs"] = static_cast<double>(items_in(answer, "logs"));
  state.counters["answer_kib"] = static_cast<double>(answer.size()) / 1024;
}

// The capture keeps a bounded number of lines, so a flood costs a bounded
// amount of memory whatever its length.
void BM_ConsoleFlood(benchmark::State& state) {
  if (!usable(state))
    return;
  long grown_kib = 0;
  std::size_t kept = 0;
  for (auto _ : state) {
    const long before = resident_kib();
    // A bounded wait, so a runtime that chokes on the flood ends this figure
    // rather than the whole run.
    if (!server->worker("/flood?lines=" + std::to_string(kFloodLines), std::chrono::seconds(60))) {
      state.SkipWithError("the flood request did not finish within 60 s");
      return;
    }
    const Answer logs = server->call("get_wrangler_console_logs", {{"limit", 500}});
    kept = logs.value.value("total", std::size_t{0});
    grown_kib = resident_kib() - before;
  }
  state.counters["lines_kept"] = static_cast<double>(kept);
  state.counters["rss_growth_kib"] = static_cast<double>(grown_kib);
}

// Medians of repeated runs: one run of a slow figure is a few iterations.
void repeated(benchmark::internal::Benchmark* figure) {
  figure->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_KvListFirstPage)->Apply(repeated);
BENCHMARK(BM_KvListAllPages)->Apply(repeated)->Iterations(1);
BENCHMARK(BM_D1Query)->Apply(repeated);
BENCHMARK(BM_R2GetContent)->Apply(repeated);
BENCHMARK(BM_GetLogsFull)->Apply(repeated);
BENCHMARK(BM_ConsoleFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server running;
  server = &running;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
