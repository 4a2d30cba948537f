#include "utils/http_pool.hpp"
#include "utils/http_client.hpp"

#include "support/free_port.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tollbrook::utils::http {
namespace {

// A loopback server that answers with its own name and remembers the client
// ports it saw, one per connection.
class CountingServer {
 public:
  CountingServer(std::uint16_t port, std::string name) : name_(std::move(name)) {
    server_.set_keep_alive_timeout(1);
    server_.set_keep_alive_max_count(1000);
    const auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ports_.insert(req.remote_port);
      res.set_content(name_ + " " + req.method, "text/plain");
    };
    server_.Get("/", answer);
    server_.Post("/", answer);
    if (!server_.bind_to_port("127.0.0.1", port))
      return;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    server_.stop();
    if (thread_.joinable())
      thread_.join();
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }

 private:
  std::string name_;
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::set<int> ports_;
};

std::string body_of(const Client& client, const std::string& method, std::uint16_t port) {
  Request request{method, "http://127.0.0.1:" + std::to_string(port) + "/"};
  if (method == "POST")
    request.body = "";
  auto reply = client.send(request);
  return reply ? reply->body : "failed: " + reply.error().display();
}

TEST(ConnectionPool, KeepsOneConnectionForCallsInTurn) {
  const std::uint16_t port = testing::free_port();
  CountingServer server(port, "a");
  const Client pooled({std::chrono::seconds(5)}, std::make_shared<ConnectionPool>());
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(body_of(pooled, "GET", port), "a GET");
  EXPECT_EQ(server.connections(), 1u);

  // Without a pool each call has a connection of its own.
  const Client single({std::chrono::seconds(5)});
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(body_of(single, "GET", port), "a GET");
  EXPECT_EQ(server.connections(), 4u);
}

TEST(ConnectionPool, RequestsNotSafeToResendOpenTheirOwnConnection) {
  const std::uint16_t port = testing::free_port();
  CountingServer server(port, "a");
  const Client pooled({std::chrono::seconds(5)}, std::make_shared<ConnectionPool>());
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(body_of(pooled, "POST", port), "a POST");
  EXPECT_EQ(server.connections(), 3u);
  // The last one is kept for the calls that may reuse it.
  ASSERT_EQ(body_of(pooled, "GET", port), "a GET");
  EXPECT_EQ(server.connections(), 3u);
}

// A server restarted on the same port leaves the pool a closed connection;
// the next calls of every kind still reach the new server.
TEST(ConnectionPool, CallsReachAServerRestartedOnTheSamePort) {
  const std::uint16_t port = testing::free_port();
  const Client pooled({std::chrono::seconds(5)}, std::make_shared<ConnectionPool>());
  {
    CountingServer first(port, "first");
    ASSERT_EQ(body_of(pooled, "GET", port), "first GET");
  }
  CountingServer second(port, "second");
  EXPECT_EQ(body_of(pooled, "GET", port), "second GET");
  EXPECT_EQ(body_of(pooled, "POST", port), "second POST");
  EXPECT_EQ(body_of(pooled, "GET", port), "second GET");
}

TEST(ConnectionPool, ConcurrentCallsEachGetTheirOwnAnswer) {
  const std::uint16_t a = testing::free_port();
  const std::uint16_t b = testing::free_port();
  CountingServer first(a, "a");
  CountingServer second(b, "b");
  const Client pooled({std::chrono::seconds(5)}, std::make_shared<ConnectionPool>());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const bool to_a = (t + i) % 2 == 0;
        if (body_of(pooled, "GET", to_a ? a : b) != (to_a ? "a GET" : "b GET"))
          ++wrong;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Most calls went on a kept connection (the servers close idle ones after
  // a second, so a loaded machine may see a few more than one per thread).
  EXPECT_LT(first.connections() + second.connections(), 100u);
}

}  // namespace
}  // namespace tollbrook::utils::http
