// The inspection API's calls keep their connections to the dev server: they
// must still reach a server restarted on the same port, and calls made at
// once must each get their own answer.

#include "e2e/devserver/harness.hpp"

#include <atomic>

namespace tollbrook::testing {
namespace {

// Checks that API calls survive a server restart on an unchanged port and that parallel calls do
// not swap answers. Each test has its own harness, project copy and port, and must start the
// server before its first binding call. One test repeats stop, start and calls in sequence; the
// other fills sixteen keys and then reads them from eight threads.
class KeptConnections : public ::testing::Test {
 protected:
  Reply call(const std::string& name, nlohmann::json args) {
    args["projectPath"] = project_.string();
    return harness_.call(name, std::move(args));
  }
  Reply start() {
    return call("start_wrangler", {{"extraArgs", "--port " + std::to_string(port_)}});
  }

  DevServerHarness harness_;
  // The process id and test name together keep project copies apart, so the two tests never copy
  // into the same folder.
  fs::path project_ =
      copy_worker_project("kept-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Fixed for the whole test, so each restart reuses the address that earlier calls were connected
  // to.
  std::uint16_t port_ = free_port();
};

TEST_F(KeptConnections, CallsAfterTheDevServerRestartsSucceed) {
  ASSERT_TRUE(start().ok);
  ASSERT_TRUE(call("kv_put", {{"namespace", "KV"}, {"key", "k"}, {"value", "before"}}).ok);
  ASSERT_EQ(call("kv_get", {{"namespace", "KV"}, {"key", "k"}}).value, "before");

  for (int restart = 0; restart < 2; ++restart) {
    const Reply stopped = call("stop_wrangler", {});
    ASSERT_TRUE(stopped.ok) << stopped.text();
    const Reply started = start();
    ASSERT_TRUE(started.ok) << started.text();
    // A read, a write that may be resent, and one that may not.
    const Reply got = call("kv_get", {{"namespace", "KV"}, {"key", "k"}});
    ASSERT_TRUE(got.ok) << got.text();
    // Round 0 finds the value stored before the loop and then writes "after"; round 1 must find
    // that write, which also shows that data outlives a restart.
    EXPECT_EQ(got.value, restart == 0 ? "before" : "after");
    const Reply put = call("kv_put", {{"namespace", "KV"}, {"key", "k"}, {"value", "after"}});
    EXPECT_TRUE(put.ok) << put.text();
    const Reply query = call("d1_query", {{"database", "DB"}, {"sql", "SELECT 1 AS one"}});
    EXPECT_TRUE(query.ok) << query.text();
    EXPECT_EQ(query.value["rows"], nlohmann::json::parse("[[1]]")) << query.text();
  }
}

TEST_F(KeptConnections, ConcurrentCallsEachGetTheirOwnAnswer) {
  ASSERT_TRUE(start().ok);
  constexpr int kKeys = 16;
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = "key-" + std::to_string(i);
    ASSERT_TRUE(
        call("kv_put", {{"namespace", "KV"}, {"key", key}, {"value", "value of " + key}}).ok);
  }
  std::atomic<int> wrong{0};
  // Sized up front with one slot per thread, so threads write without a lock; a slot keeps the
  // last failure of its thread.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Staggers the threads: thread 3 starts at 21 % 16 = key-5 while thread 1 starts at key-7,
        // so calls in flight tend to want different values and a swapped answer shows.
        const std::string key = "key-" + std::to_string((t * 7 + i) % kKeys);
        const Reply got = call("kv_get", {{"namespace", "KV"}, {"key", key}});
        if (!got.ok || got.value != "value of " + key) {
          ++wrong;
          failures[t] = key + ": " + got.text();
        }
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (const auto& failure : failures)
    EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace tollbrook::testing
