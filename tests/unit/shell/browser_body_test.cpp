// Request bodies at the door: only a bridge call that passed the token, Host
// and Origin checks has its body read, and only until a deadline. Anything
// else is answered from its head alone and closed, so nothing a client
// without the token sends is ever waited for or buffered.

#include "unit/shell/browser_door_fixture.hpp"

#include <thread>

namespace tollbrook::shell {
namespace {

using BrowserBody = BrowserDoorTest;

// Far more than the server could hold: were it read, the answer could not
// come before the body, which is never sent.
constexpr std::string_view kHuge = "Content-Length: 536870912\r\n";

TEST_F(BrowserBody, AnswersUnwantedBodiesFromTheHeadAndCloses) {
  struct Case {
    const char* what;
    std::string request_line;
    std::string headers;
    const char* status_line;
    const char* text;
  };
  const std::string token = "X-Tollbrook-Token: " + token_ + "\r\n";
  const Case cases[] = {
      {"post outside the bridge", "POST /x", std::string(kHuge), "405", "method not allowed"},
      {"post outside the bridge with the token", "POST /x", token + std::string(kHuge), "405",
       "method not allowed"},
      {"chunked post outside the bridge", "POST /x", "Transfer-Encoding: chunked\r\n", "405",
       "method not allowed"},
      {"post without a length (body until close)", "POST /index.html", "", "405",
       "method not allowed"},
      {"put on the bridge with the token", "PUT /ipc/plugin%3Aapp%7Cversion",
       token + std::string(kHuge), "405", "method not allowed"},
      {"page request with a body", "GET /", std::string(kHuge), "413",
       "this request takes no body"},
      {"event stream with a body", "GET /ipc/events?token=" + token_, std::string(kHuge), "413",
       "this request takes no body"},
      {"bridge call without the token", "POST /ipc/plugin%3Aapp%7Cversion", std::string(kHuge),
       "401", "unauthorized: missing or wrong token"},
      {"bridge call with a wrong token", "POST /ipc/plugin%3Aapp%7Cversion",
       "X-Tollbrook-Token: " + std::string(64, 'a') + "\r\n" + std::string(kHuge), "401",
       "unauthorized: missing or wrong token"},
      {"asks to continue outside the bridge", "POST /x",
       "Expect: 100-continue\r\n" + std::string(kHuge), "405", "method not allowed"},
      {"asks to continue without the token", "POST /ipc/plugin%3Aapp%7Cversion",
       "Expect: 100-continue\r\n" + std::string(kHuge), "401",
       "unauthorized: missing or wrong token"},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected()) << c.what;
    ASSERT_TRUE(client.send(c.request_line + " HTTP/1.1\r\nHost: " + own_host() + "\r\n" +
                            c.headers + "\r\n"))
        << c.what;
    const std::string answer = client.read_until("\"\r\n\x01", std::chrono::seconds(10));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::string(c.status_line)))
        << c.what << ": " << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what;
    EXPECT_NE(answer.find('"' + std::string(c.text) + '"'), std::string::npos) << c.what;
    EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(5))) << c.what;
  }
}

TEST_F(BrowserBody, PagesAndBridgeCallsStillWork) {
  RawClient client(port_);
  ASSERT_TRUE(
      client.send("GET / HTTP/1.1\r\nHost: " + own_host() + "\r\nContent-Length: 0\r\n\r\n"));
  EXPECT_TRUE(client.read_until("</html>", std::chrono::seconds(10)).starts_with("HTTP/1.1 200"));
  // The page's connection is kept for its next request.
  ASSERT_TRUE(client.send("POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: " + own_host() +
                          "\r\nX-Tollbrook-Token: " + token_ +
                          "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n{}"));
  EXPECT_NE(client.read_until("\"0.5.8\"", std::chrono::seconds(10)).find("\"0.5.8\""),
            std::string::npos);
}

TEST_F(BrowserBody, ABridgeBodyThatTricklesInMeetsItsDeadline) {
  // A server of its own with a short deadline, so that the test is quick.
  EventStreams streams;
  BrowserServer server(core_.bridge(), assets_, streams, std::chrono::milliseconds(1000));
  const std::string token = random_token();
  auto port = server.start(std::nullopt, token);
  ASSERT_TRUE(port.ok());

  RawClient slow(*port);
  ASSERT_TRUE(slow.send(
      "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
      "\r\nX-Tollbrook-Token: " + token + "\r\nContent-Length: 100000\r\n\r\n{"));
  EXPECT_TRUE(slow.trickle_until_closed(" ", std::chrono::milliseconds(100)));
  const std::string answer = slow.read_until("\x01never\x01", std::chrono::seconds(1));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
  EXPECT_NE(answer.find("\"the request body could not be read\""), std::string::npos) << answer;
  server.stop();
}

}  // namespace
}  // namespace tollbrook::shell
