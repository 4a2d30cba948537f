// Round trips of the storage commands through the dispatcher against the real
// `wrangler dev` on the fixture project, each beside the worker route the
// command calls, asked directly, and the runtime's own explorer API on the
// same server for the same data: kv_list's first page and all pages of
// 10,000 keys, d1_query returning 10,000 rows, r2_get_content of 1 MiB and
// the first and last page of 100 workflow instances (read from the state
// files; the explorer asks the runtime);
// get_logs of a full request log (1,000 entries), which the runtime keeps
// nowhere else; and the memory a flood of 10,000 console lines costs. The
// timed part is the command and its answer's text, which the page, not this
// program, parses; the other sides are read to their last byte by the same
// HTTP client. Prints medians of interleaved rounds and the ratios.
// Needs the pinned wrangler of tests/e2e (npm ci there).
// Usage: bench_devserver_roundtrip [--rounds=N]   (default 15; walks a third)

#include "../tests/support/free_port.hpp"
#include "fixture_project.hpp"
#include "interleaved.hpp"

#include "utils/http_client.hpp"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tollbrook::bench;
namespace http = tollbrook::utils::http;

constexpr int kKeys = 10000;
constexpr int kRows = 10000;
constexpr std::size_t kObjectBytes = 1 << 20;
constexpr int kRequests = 1000;  // the request log's capacity
constexpr int kFloodLines = 10000;
// Real instances: the runtime makes each one slowly, so fewer than the
// listing benchmark's files.
constexpr int kFlows = 100;
constexpr int kFlowPage = 10;
constexpr const char* kKvId = "project-kv";
constexpr const char* kD1Id = "00000000-0000-4000-8000-0000000000d1";
constexpr const char* kBucket = "project-bucket";
constexpr const char* kRowsQuery = "SELECT id, label FROM rows";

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

// How many items the answer's list `key` holds (0 for a failed call).
std::size_t items_in(const std::string& answer, const char* key) {
  const auto value = nlohmann::json::parse(answer, nullptr, false);
  return value.is_object() && value.contains(key) ? value[key].size() : 0;
}

// The cursor of a parsed listing page, none on the last page.
std::optional<std::string> cursor_in(const nlohmann::json& page) {
  if (!page.is_object() || page.value("list_complete", true) || !page["cursor"].is_string())
    return std::nullopt;
  return page["cursor"].get<std::string>();
}

// Our answer's cursor. The cursor and the completion flag close it, so only
// its short tail is read.
std::optional<std::string> next_cursor(const std::string& answer) {
  const auto at = answer.rfind(",\"cursor\":");
  if (at == std::string::npos)
    return std::nullopt;
  return cursor_in(nlohmann::json::parse("{" + answer.substr(at + 1), nullptr, false));
}

std::optional<std::string> route_cursor(const std::string& answer) {
  const auto value = nlohmann::json::parse(answer, nullptr, false);
  return value.is_object() ? cursor_in(value["data"]) : std::nullopt;
}

std::optional<std::string> explorer_cursor(const std::string& answer) {
  const auto value = nlohmann::json::parse(answer, nullptr, false);
  if (!value.is_object() || !value["result_info"].is_object())
    return std::nullopt;
  const auto& cursor = value["result_info"]["cursor"];
  if (!cursor.is_string() || cursor.get<std::string>().empty())
    return std::nullopt;
  return cursor.get<std::string>();
}

std::string escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class Server {
 public:
  Server() {
    port_ = tollbrook::testing::free_port();
    const auto started =
        fixture_.call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port_)}});
    if (!started.ok) {
      error_ = "start_wrangler: " + started.text();
      return;
    }
    if (auto guard = fixture_.manager()->lock()) {
      if (const auto* entry = (*guard)->find(fixture_.project().string()))
        secret_ = entry->secret;
    }
    seed();
  }

  const std::string& error() const { return error_; }
  FixtureProject& fixture() { return fixture_; }

  // The answer's text of one of our commands; false for a failed call.
  bool ours(const std::string& name, const nlohmann::json& args, std::string* answer = nullptr) {
    std::string text = fixture_.text(name, args);
    const bool ok = !text.empty();
    if (answer)
      *answer = std::move(text);
    return ok;
  }
  // The worker route under /__tollbrook, asked directly.
  bool route(const std::string& target, std::optional<nlohmann::json> body = std::nullopt,
             std::string* answer = nullptr) {
    auto request = body ? http::Request::json("POST", origin() + "/__tollbrook" + target, *body)
                        : http::Request{"GET", origin() + "/__tollbrook" + target};
    request.headers.emplace_back("X-Tollbrook-Secret", secret_);
    return exchange(std::move(request), answer);
  }
  // The runtime's explorer API.
  bool explorer(const std::string& target, std::optional<nlohmann::json> body = std::nullopt,
                std::string* answer = nullptr) {
    const std::string url = origin() + "/cdn-cgi/explorer/api" + target;
    return exchange(body ? http::Request::json("POST", url, *body) : http::Request{"GET", url},
                    answer);
  }
  // One request to the user's worker; zero waits for ever.
  bool worker(const std::string& target, std::chrono::milliseconds limit = {}) {
    const http::Client client({.total = limit});
    auto reply = client.send({"GET", origin() + target});
    return reply && reply->success();
  }

 private:
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  bool exchange(http::Request request, std::string* answer) {
    auto reply = client_.send(request);
    if (!reply || !reply->success())
      return false;
    if (answer)
      *answer = std::move(reply->body);
    return true;
  }

  // Runs `step` for 0..count-1 on eight threads; the number of failures.
  template <class Step>
  static int on_eight_threads(int count, Step step) {
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < count; i = next++) {
          if (!step(i))
            ++failed;
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
    return failed.load();
  }

  void seed() {
    if (const int failed = on_eight_threads(kKeys, [&](int i) {
          char key[32];
          std::snprintf(key, sizeof key, "key-%05d", i);
          return fixture_.call("kv_put", {{"namespace", "KV"}, {"key", key}, {"value", "v"}}).ok;
        }))
      error_ = std::to_string(failed) + " kv_put calls failed";

    fixture_.call("d1_query", {{"database", "DB"},
                               {"sql", "CREATE TABLE rows (id INTEGER PRIMARY KEY, label TEXT)"}});
    const auto rows = fixture_.call(
        "d1_query",
        {{"database", "DB"},
         {"sql",
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
          "WHERE i < " +
              std::to_string(kRows) + ") INSERT INTO rows (label) SELECT 'row ' || i FROM n"}});
    if (!rows.ok)
      error_ = "d1 seed: " + rows.text();

    const auto blob = fixture_.root() / "blob.txt";
    std::ofstream(blob) << std::string(kObjectBytes, 'x');
    const auto uploaded = fixture_.call(
        "r2_upload", {{"bucket", "BUCKET"}, {"key", "blob.txt"}, {"source", blob.string()}});
    if (!uploaded.ok)
      error_ = "r2 seed: " + uploaded.text();

    if (const int failed = on_eight_threads(
            kFlows, [&](int) { return worker("/flow", std::chrono::seconds(30)); }))
      error_ = std::to_string(failed) + " workflow instances were not created";
    const auto until = Clock::now() + std::chrono::minutes(2);
    while (flows_listed() < kFlows && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (flows_listed() != kFlows)
      error_ = "the workflow instances did not all reach the state folder";

    // A full request log: the wrapper records every request it forwards,
    // so it is written last.
    if (const int failed = on_eight_threads(
            kRequests, [&](int i) { return worker("/kv?key=key-" + std::to_string(i)); }))
      error_ = std::to_string(failed) + " logged requests failed";
  }

  int flows_listed() {
    const auto listed =
        fixture_.call("list_workflow_instances", {{"binding", "FLOW"}, {"limit", 1}});
    return listed.ok ? listed.value.value("total", 0) : 0;
  }

  FixtureProject fixture_;
  std::uint16_t port_ = 0;
  std::string secret_;
  std::string error_;
  // Kept-alive connections, as our commands have.
  const http::Client client_{http::Timeouts{std::chrono::seconds(60), {}},
                             std::make_shared<http::ConnectionPool>()};
};

// A listing walked to its end page by page: the sum of the pages' times.
// Cursors are read outside the timed part.
template <class Page, class Cursor>
bool walk(Page page, Cursor cursor_of, double& total_ms) {
  total_ms = 0;
  std::optional<std::string> cursor;
  do {
    std::string answer;
    const auto start = Clock::now();
    const bool ok = page(cursor, answer);
    total_ms += ms_since(start);
    if (!ok)
      return false;
    cursor = cursor_of(answer);
  } while (cursor);
  return true;
}

struct Figure {
  std::string name;
  std::vector<std::string> labels;  // ours first
  std::vector<Side> sides;
  int rounds;
};

void report(const Figure& figure, const std::vector<double>& medians) {
  std::printf("%s (medians of %d interleaved rounds)\n", figure.name.c_str(), figure.rounds);
  for (std::size_t i = 0; i < medians.size(); ++i) {
    if (i == 0)
      std::printf("  %-22s %9.2f ms\n", figure.labels[i].c_str(), medians[i]);
    else
      std::printf("  %-22s %9.2f ms   ours %.2fx\n", figure.labels[i].c_str(), medians[i],
                  medians[0] / medians[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = rounds_from(argc, argv, 15);
  const int walk_rounds = std::max(3, rounds / 3);
  if (!FixtureProject::wrangler_installed()) {
    std::puts("bench_devserver_roundtrip: wrangler is not installed: run \"npm ci\" in tests/e2e");
    return 1;
  }
  Server server;
  if (!server.error().empty()) {
    std::printf("bench_devserver_roundtrip: %s\n", server.error().c_str());
    return 1;
  }

  std::string first_page;
  server.ours("kv_list", {{"namespace", "KV"}}, &first_page);
  const std::size_t page_keys = items_in(first_page, "keys");
  const std::string limit = "?limit=" + std::to_string(page_keys);
  const std::string kv_keys = std::string("/storage/kv/namespaces/") + kKvId + "/keys";
  const nlohmann::json rows_query = {{"sql", kRowsQuery}};
  const std::string flows = "/workflows/project-flow/instances";
  const std::string per_page = std::to_string(kFlowPage);
  // Timed walks answer through these.
  double walk_ms = 0;
  auto timed_walk = [&](auto page, auto cursor_of) {
    return [&walk_ms, page, cursor_of] { return walk(page, cursor_of, walk_ms); };
  };
  // A walk's side: its time is the sum of its pages, not the whole run.
  std::vector<double> walk_times[3];
  auto walk_side = [&](int which, std::function<bool()> walked) {
    return Side{[&, which, walked] {
      if (!walked())
        return false;
      walk_times[which].push_back(walk_ms);
      return true;
    }};
  };

  const std::vector<Figure> figures = {
      {"kv_list, first page of " + std::to_string(page_keys) + " of " + std::to_string(kKeys) +
           " keys",
       {"kv_list", "worker route alone", "explorer API"},
       {Side{[&] {
          return server.ours("kv_list", {{"namespace", "KV"}});
        }},
        Side{[&] { return server.route("/kv/KV/keys"); }},
        Side{[&] { return server.explorer(kv_keys + limit); }}},
       rounds},
      {"d1_query, " + std::to_string(kRows) + " rows",
       {"d1_query", "worker route alone", "explorer API"},
       {Side{[&] {
          return server.ours("d1_query", {{"database", "DB"}, {"sql", kRowsQuery}});
        }},
        Side{[&] { return server.route("/d1/DB/query", rows_query); }}, Side{[&] {
          return server.explorer(std::string("/d1/database/") + kD1Id + "/raw", rows_query);
        }}},
       rounds},
      {"r2_get_content, 1 MiB text object",
       {"r2_get_content", "worker route alone", "explorer API"},
       {Side{[&] {
          return server.ours(
              "r2_get_content",
              {{"bucket", "BUCKET"}, {"key", "blob.txt"}, {"maxSize", 2 * kObjectBytes}});
        }},
        Side{[&] { return server.route("/r2/BUCKET/objects/blob.txt"); }}, Side{[&] {
          return server.explorer(std::string("/r2/buckets/") + kBucket + "/objects/blob.txt");
        }}},
       rounds},
      {"workflow instances, first page of " + std::to_string(kFlowPage) + " of " +
           std::to_string(kFlows),
       {"list_workflow_instances", "explorer API"},
       {Side{[&] {
          return server.ours("list_workflow_instances",
                             {{"binding", "FLOW"}, {"limit", kFlowPage}, {"offset", 0}});
        }},
        Side{[&] { return server.explorer(flows + "?page=1&per_page=" + per_page); }}},
       rounds},
      {"workflow instances, last page of " + std::to_string(kFlowPage) + " of " +
           std::to_string(kFlows),
       {"list_workflow_instances", "explorer API"},
       {Side{[&] {
          return server.ours(
              "list_workflow_instances",
              {{"binding", "FLOW"}, {"limit", kFlowPage}, {"offset", kFlows - kFlowPage}});
        }},
        Side{[&] {
          return server.explorer(flows + "?page=" + std::to_string(kFlows / kFlowPage) +
                                 "&per_page=" + per_page);
        }}},
       rounds},
      {"get_logs, full request log of " + std::to_string(kRequests) +
           " (the runtime keeps no request log: no explorer side)",
       {"get_logs", "worker route alone"},
       {Side{[&] {
          return server.ours("get_logs", {{"limit", kRequests}});
        }},
        Side{[&] { return server.route("/logs?limit=" + std::to_string(kRequests)); }}},
       rounds},
  };
  for (const auto& figure : figures) {
    const auto medians = interleaved_medians(figure.sides, figure.rounds);
    if (!medians) {
      std::printf("%s: a call failed\n", figure.name.c_str());
      return 1;
    }
    report(figure, *medians);
  }

  // The walks: every page of the 10,000 keys.
  const Figure walks{
      "kv_list, all " + std::to_string(kKeys) + " keys paged to the end by " +
          std::to_string(page_keys) + " (sum of the pages)",
      {"kv_list", "worker route alone", "explorer API"},
      {walk_side(0, timed_walk(
                        [&](const std::optional<std::string>& cursor, std::string& answer) {
                          nlohmann::json args = {{"namespace", "KV"}};
                          if (cursor)
                            args["cursor"] = *cursor;
                          return server.ours("kv_list", args, &answer);
                        },
                        next_cursor)),
       walk_side(1, timed_walk(
                        [&](const std::optional<std::string>& cursor, std::string& answer) {
                          return server.route(
                              "/kv/KV/keys" + (cursor ? "?cursor=" + escaped(*cursor) : ""),
                              std::nullopt, &answer);
                        },
                        route_cursor)),
       walk_side(2, timed_walk(
                        [&](const std::optional<std::string>& cursor, std::string& answer) {
                          return server.explorer(
                              kv_keys + limit + (cursor ? "&cursor=" + escaped(*cursor) : ""),
                              std::nullopt, &answer);
                        },
                        explorer_cursor))},
      walk_rounds};
  if (!interleaved_medians(walks.sides, walks.rounds)) {
    std::printf("%s: a page failed\n", walks.name.c_str());
    return 1;
  }
  report(walks, {median(walk_times[0]), median(walk_times[1]), median(walk_times[2])});

  // The capture keeps a bounded number of lines, so a flood costs a bounded
  // amount of memory whatever its length. The runtime keeps no console
  // store to set beside it.
  std::vector<double> growth;
  std::vector<double> kept;
  std::vector<double> request_ms;
  for (int round = 0; round < rounds; ++round) {
    const long before = resident_kib();
    // A bounded wait, so a runtime that chokes on the flood ends this figure
    // rather than the whole run.
    const auto start = Clock::now();
    if (!server.worker("/flood?lines=" + std::to_string(kFloodLines), std::chrono::seconds(60))) {
      std::printf("console flood: flood %d of %d did not finish within 60 s\n", round + 1, rounds);
      break;
    }
    request_ms.push_back(ms_since(start));
    const auto logs = server.fixture().call("get_wrangler_console_logs", {{"limit", 500}}).value;
    kept.push_back(logs.value("total", 0.0));
    growth.push_back(static_cast<double>(resident_kib() - before));
  }
  std::printf(
      "console flood of %d lines (medians of %zu; no peer: the runtime keeps no console)\n"
      "  flood request %.0f ms, lines kept %.0f, resident memory growth %.0f KiB per flood\n",
      kFloodLines, kept.size(), median(request_ms), median(kept), median(growth));
  return kept.size() == static_cast<std::size_t>(rounds) ? 0 : 1;
}
