// The door under a small load from a local process without the token: request
// heads that never end and held event streams must not keep the page's own
// commands from being answered. Loopback only, bounded in count and time.

#include "unit/shell/browser_door_fixture.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tollbrook::shell {
namespace {

using BrowserDoorLoad = BrowserDoorTest;

TEST_F(BrowserDoorLoad, CommandsAnswerWhileSlowClientsAndHeldStreamsWait) {
  constexpr int kSlowClients = 200;
  constexpr int kCommands = 32;

  std::vector<std::unique_ptr<RawClient>> streams;
  for (std::size_t i = 0; i < BrowserServer::kMaxEventStreams; ++i) {
    streams.push_back(std::make_unique<RawClient>(port_));
    streams.back()->send(events_request());
  }
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlowClients; ++i) {
    slow.push_back(std::make_unique<RawClient>(port_));
    slow.back()->send("POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() + "\r\n");
  }
  // Each slow client adds a header line now and then, never the blank line.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& client : slow)
        client->send("X-Slow: 1\r\n");
      for (int i = 0; i < 10 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCommands; ++i) {
    callers.emplace_back([&] {
      auto res = post("plugin%3Aapp%7Cversion", {{"X-Tollbrook-Token", token_}});
      if (res && res->status == 200 && res->body == "\"0.5.8\"")
        ++answered;
    });
  }
  for (auto& caller : callers)
    caller.join();
  done = true;
  trickle.join();
  EXPECT_EQ(answered.load(), kCommands);
}

}  // namespace
}  // namespace tollbrook::shell
