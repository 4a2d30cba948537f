// Start to ready: from the start_wrangler command until the user's worker
// answers GET / through the wrapper, beside the same pinned wrangler run
// plainly as `wrangler dev --port P` in the same project (its own binary,
// not through npx, whose own start would flatter us), polled for GET /
// every 10 ms. Both sides start from the same project and persisted state,
// in interleaved rounds; stopping is not timed. Prints medians and the ratio.
// Needs the pinned wrangler of tests/e2e (npm ci there).
// Usage: bench_start_to_ready [--rounds=N]   (default 9)

#include "../tests/support/child_process.hpp"
#include "../tests/support/free_port.hpp"
#include "fixture_project.hpp"
#include "interleaved.hpp"

#include "utils/http_client.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace tollbrook::bench;

constexpr auto kPeerPoll = std::chrono::milliseconds(10);
constexpr auto kGiveUp = std::chrono::seconds(120);

// GET / on the port answered with a success status.
bool answers(std::uint16_t port) {
  const tollbrook::utils::http::Client client({std::chrono::seconds(30), {}});
  auto reply = client.send({"GET", "http://127.0.0.1:" + std::to_string(port) + "/"});
  return reply && reply->success();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = rounds_from(argc, argv, 9);
  if (!FixtureProject::wrangler_installed()) {
    std::puts("bench_start_to_ready: wrangler is not installed: run \"npm ci\" in tests/e2e");
    return 1;
  }
  FixtureProject fixture;
  std::string why;

  Side ours{[&] {
              const std::uint16_t port = tollbrook::testing::free_port();
              const auto started =
                  fixture.call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port)}});
              if (!started.ok) {
                why = "start_wrangler: " + started.text();
                return false;
              }
              if (answers(port))
                return true;
              why = "GET / failed after start_wrangler";
              return false;
            },
            [] { return true; },
            [&] { return fixture.call("stop_wrangler", nlohmann::json::object()).ok; }};

  std::optional<tollbrook::testing::GroupProcess> plain;
  Side peer{[&] {
              const std::uint16_t port = tollbrook::testing::free_port();
              const auto start = Clock::now();
              plain.emplace(std::vector<std::string>{FixtureProject::wrangler().string(), "dev",
                                                     "--port", std::to_string(port)},
                            tollbrook::testing::environment_with({}), fixture.root() / "plain.log",
                            fixture.project());
              while (plain->started() && !plain->exited() && Clock::now() - start < kGiveUp) {
                if (answers(port))
                  return true;
                std::this_thread::sleep_for(kPeerPoll);
              }
              why = "plain wrangler dev did not answer; its output is in " +
                    (fixture.root() / "plain.log").string();
              return false;
            },
            [] { return true; },
            [&] {
              plain.reset();  // stops its whole group
              return true;
            }};

  // One round first, unreported: the state folder, the caches, the page cache.
  const auto warm = interleaved_medians({ours, peer}, 1);
  const auto medians = warm ? interleaved_medians({ours, peer}, rounds) : std::nullopt;
  if (!medians) {
    std::printf("bench_start_to_ready: %s\n", why.c_str());
    return 1;
  }
  const double ours_ms = (*medians)[0];
  const double peer_ms = (*medians)[1];
  std::printf(
      "start to ready (GET / answered), fixture project, medians of %d interleaved rounds\n",
      rounds);
  std::printf("  start_wrangler:     %6.0f ms\n", ours_ms);
  std::printf("  plain wrangler dev: %6.0f ms\n", peer_ms);
  std::printf("  ratio:              %6.2fx (%+.0f ms; target <= 1.05)\n", ours_ms / peer_ms,
              ours_ms - peer_ms);
  return 0;
}
