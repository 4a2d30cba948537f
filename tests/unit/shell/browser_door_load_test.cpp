// The door under a small load from a local process without the token: request
// heads that never end, bodies that trickle in, and held event streams must
// not keep the page's own commands from being answered. Loopback only,
// bounded in count and time.

#include "unit/shell/browser_door_fixture.hpp"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tollbrook::shell {
namespace {

class BrowserDoorLoad : public BrowserDoorTest {
 protected:
  // Clients that each sent `head`, then add `trickle` twice a second.
  void hold_slow_clients(int count, const std::vector<std::string>& heads, std::string trickle) {
    for (int i = 0; i < count; ++i) {
      slow_.push_back(std::make_unique<RawClient>(port_));
      slow_.back()->send(heads[static_cast<std::size_t>(i) % heads.size()]);
    }
    trickler_ = std::thread([this, trickle = std::move(trickle)] {
      while (!done_) {
        for (auto& client : slow_)
          client->send(trickle);
        for (int i = 0; i < 10 && !done_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  // How many of `count` concurrent owner commands got their answer.
  int commands_answered(int count) {
    std::atomic<int> answered{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < count; ++i) {
      callers.emplace_back([&] {
        auto res = post("plugin%3Aapp%7Cversion", {{"X-Tollbrook-Token", token_}});
        if (res && res->status == 200 && res->body == "\"0.5.8\"")
          ++answered;
      });
    }
    for (auto& caller : callers)
      caller.join();
    return answered.load();
  }

  void TearDown() override {
    done_ = true;
    if (trickler_.joinable())
      trickler_.join();
    BrowserDoorTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<RawClient>> slow_;
  std::atomic<bool> done_{false};
  std::thread trickler_;
};

TEST_F(BrowserDoorLoad, CommandsAnswerWhileSlowClientsAndHeldStreamsWait) {
  std::vector<std::unique_ptr<RawClient>> streams;
  for (std::size_t i = 0; i < BrowserServer::kMaxEventStreams; ++i) {
    streams.push_back(std::make_unique<RawClient>(port_));
    streams.back()->send(events_request());
  }
  // Each slow client adds a header line now and then, never the blank line.
  hold_slow_clients(200,
                    {"POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() + "\r\n"},
                    "X-Slow: 1\r\n");
  EXPECT_EQ(commands_answered(32), 32);
}

// More slow senders than there are workers, each with a whole head and then a
// byte of body now and then.
TEST_F(BrowserDoorLoad, CommandsAnswerWhileBodiesTrickleIn) {
  const std::string length = "\r\nContent-Length: 100000\r\n\r\n";
  hold_slow_clients(200,
                    {"POST /x HTTP/1.1\r\nHost: " + own_host() + length,
                     "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() + length,
                     "GET / HTTP/1.1\r\nHost: " + own_host() + length},
                    "x");
  EXPECT_EQ(commands_answered(32), 32);
}

}  // namespace
}  // namespace tollbrook::shell
