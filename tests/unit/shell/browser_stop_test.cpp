#include "unit/shell/browser_door_fixture.hpp"

namespace tollbrook::shell {
namespace {

using BrowserStop = BrowserDoorTest;

// A page's kept-alive connection and its event stream must not hold up quitting:
// stopping closes both at once rather than when the head deadline (5 s) passes.
TEST_F(BrowserStop, ClosesKeptAliveConnectionsAndEventStreams) {
  RawClient kept(port_);
  ASSERT_TRUE(kept.connected());
  ASSERT_TRUE(kept.send("POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() +
                        "\r\nX-Tollbrook-Token: " + token_ +
                        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));
  const std::string answer = kept.read_until("\"", std::chrono::seconds(10));
  ASSERT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;

  RawClient events(port_);
  ASSERT_TRUE(events.send(events_request()));
  ASSERT_NE(events.read_until(": connected", std::chrono::seconds(10)).find(": connected"),
            std::string::npos);

  server_.stop();
  EXPECT_TRUE(kept.closed_by_peer(std::chrono::seconds(2)));
  EXPECT_TRUE(events.closed_by_peer(std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tollbrook::shell
