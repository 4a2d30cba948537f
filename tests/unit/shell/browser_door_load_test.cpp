// The door under a small load from a local process without the token: request
// heads that never end, bodies that trickle in, answers that are never read,
// and held event streams must not keep the page's own commands from being
// answered. Loopback only, bounded in count and time.

#include "unit/shell/browser_door_fixture.hpp"

#include <algorithm>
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

  // Keeps `count` clients that each ask for `path` a few times at once with a
  // small receive buffer and never read (more than the kernel buffers for a
  // connection); one the server closes is replaced by a new one, a few at a
  // time, until the test ends.
  void hold_clients_that_never_read(std::size_t count, const std::string& path,
                                    int receive_buffer = 4096) {
    std::string request;
    for (int i = 0; i < 4; ++i)
      request += "GET " + path + " HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n";
    const auto open = [this, request, receive_buffer] {
      auto client =
          std::make_unique<RawClient>(port_, RawClientOptions{.receive_buffer = receive_buffer});
      client->send(request);
      return client;
    };
    for (std::size_t i = 0; i < count; ++i)
      never_reading_.push_back(open());
    trickler_ = std::thread([this, open] {
      while (!done_) {
        int replaced = 0;
        for (auto& client : never_reading_) {
          if (replaced < 20 && client->hung_up()) {
            client = open();
            ++replaced;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  // The most the kernel queues for one of them at the server's end.
  std::size_t largest_send_queue() {
    std::size_t largest = 0;
    for (auto& client : never_reading_)
      largest = std::max(largest, server_queues(port_, client->local_port()).send);
    return largest;
  }

  void TearDown() override {
    done_ = true;
    if (trickler_.joinable())
      trickler_.join();
    BrowserDoorTest::TearDown();
  }

 private:
  std::vector<std::unique_ptr<RawClient>> slow_;
  std::vector<std::unique_ptr<RawClient>> never_reading_;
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

// The page's largest script, over a megabyte.
std::string largest_bundle() {
  std::string bundle;
  std::size_t largest = 0;
  for (const EmbeddedAsset& asset : embedded_asset_table()) {
    if (asset.path.starts_with("/assets/") && asset.path.ends_with(".js") &&
        asset.brotli.size() > largest) {
      largest = asset.brotli.size();
      bundle = asset.path;
    }
  }
  return bundle;
}

// Anyone may fetch the page's files; many more clients than there are workers
// ask for the largest one and never read a byte of it.
TEST_F(BrowserDoorLoad, CommandsAnswerWhileClientsNeverReadTheBundle) {
  const std::string bundle = largest_bundle();
  ASSERT_FALSE(bundle.empty());
  ASSERT_GT(assets_.get(bundle)->bytes.size(), 1u << 20) << bundle;
  hold_clients_that_never_read(300, bundle);
  EXPECT_EQ(commands_answered(32), 32);
}

// Whatever a client without the token asks for, the kernel holds only a
// little of the answer for it, not the whole answer it never reads.
TEST_F(BrowserDoorLoad, ClientsThatNeverReadPinLittleMemory) {
  const std::string bundle = largest_bundle();
  hold_clients_that_never_read(50, bundle, 2048);
  const std::size_t largest = largest_send_queue();
  EXPECT_GT(largest, 0u);
  EXPECT_LE(largest, 4 * static_cast<std::size_t>(BrowserServer::kPageSendBuffer));
}

// The page's own files come while clients without the token ask for the
// bundle and never read it: they hold neither the lane nor its queue.
TEST_F(BrowserDoorLoad, ThePageLoadsWhileClientsNeverReadTheBundle) {
  const std::string bundle = largest_bundle();
  const std::size_t size = assets_.get(bundle)->bytes.size();
  hold_clients_that_never_read(300, bundle, 2048);
  httplib::Client owner("127.0.0.1", port_);
  owner.set_read_timeout(20, 0);
  for (const std::string& path : {std::string("/"), bundle}) {
    auto res = owner.Get(path.c_str());
    ASSERT_TRUE(res) << path << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << path;
    if (path == bundle)
      EXPECT_EQ(res->body.size(), size);
  }
}

// A client without the token that reads just fast enough never to stall a
// write for long still gets its answers only until the page lane's deadline.
TEST_F(BrowserDoorLoad, APageReadTooSlowlyIsCutOffAtTheAnswerDeadline) {
  // A server of its own with a short deadline, so that the test is quick.
  EventStreams streams;
  BrowserServer server(core_.bridge(), assets_, streams, BrowserServer::kBodyDeadline,
                       std::chrono::milliseconds(1000));
  auto port = server.start(std::nullopt, random_token());
  ASSERT_TRUE(port.ok());
  const std::string bundle = largest_bundle();
  const std::size_t size = assets_.get(bundle)->bytes.size();
  const std::string request =
      "GET " + bundle + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\n\r\n";
  RawClient slow(*port);
  // Four answers take the reader several seconds.
  ASSERT_TRUE(slow.send(request + request + request + request));
  const std::size_t received =
      slow.read_slowly_until_closed(64 * 1024, std::chrono::milliseconds(50));
  EXPECT_TRUE(slow.closed_by_peer(std::chrono::milliseconds(0)));
  EXPECT_LT(received, 4 * size);
  server.stop();
}

}  // namespace
}  // namespace tollbrook::shell
