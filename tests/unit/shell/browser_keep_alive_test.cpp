// One kept-alive connection carrying bridge calls and page requests in turn:
// whichever thread holds it between requests (the gate, or the worker that
// answered the last call), every request gets its answer, and stopping the
// server lets go of the connection.

#include "unit/shell/browser_door_fixture.hpp"

#include <thread>

namespace tollbrook::shell {
namespace {

using BrowserKeepAlive = BrowserDoorTest;

constexpr std::string_view kVersion = "\"0.5.8\"";

TEST_F(BrowserKeepAlive, BridgeCallsAndPagesTakeTurnsOnOneConnection) {
  RawClient client(port_);
  ASSERT_TRUE(client.connected());
  const std::string call_head = "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() +
                                "\r\nX-Tollbrook-Token: " + token_ + "\r\nContent-Length: 2\r\n";
  std::size_t answers = 0;
  const auto answered = [&](std::string_view needle) {
    const std::string seen = client.read_until("\x01never\x01", std::chrono::milliseconds(0));
    std::size_t count = 0;
    for (std::size_t at = seen.find(needle); at != std::string::npos;
         at = seen.find(needle, at + 1)) {
      ++count;
    }
    return count;
  };
  const auto expect_answer = [&](std::string_view needle, const char* what) {
    ++answers;
    for (int i = 0; i < 100 && answered(needle) < answers; ++i)
      client.read_until(std::string(needle) + "\x01", std::chrono::milliseconds(100));
    EXPECT_GE(answered(needle), answers) << what;
  };

  ASSERT_TRUE(client.send(call_head + "\r\n{}"));
  expect_answer(kVersion, "a first call");

  // A head in two pieces: whoever waits for it must wait for the rest.
  ASSERT_TRUE(client.send(call_head.substr(0, 20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(client.send(call_head.substr(20) + "\r\n{}"));
  expect_answer(kVersion, "a call whose head came in two pieces");

  // A client that waits for "100 Continue" before its body is told to go on.
  ASSERT_TRUE(client.send(call_head + "Expect: 100-continue\r\n\r\n"));
  EXPECT_NE(client.read_until("100 Continue", std::chrono::seconds(10)).find("100 Continue"),
            std::string::npos);
  ASSERT_TRUE(client.send("{}"));
  expect_answer(kVersion, "a call that waited to continue");

  // A page request after a bridge call, then a call again.
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n"));
  const std::string page = client.read_until("</html>", std::chrono::seconds(10));
  EXPECT_NE(page.find("</html>"), std::string::npos);
  ASSERT_TRUE(client.send(call_head + "\r\n{}"));
  expect_answer(kVersion, "a call after a page");

  // Stopping with the connection idle after an answer closes it.
  server_.stop();
  EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tollbrook::shell
