/*
 * Drives a running browser-mode server over loopback and pins what it accepts, refuses and cuts
 * off. Requests that a normal HTTP client can form go through post() or httplib, while odd
 * framing, split heads and held connections go through RawClient, which shows the bytes as they
 * came. The fixture gives each BrowserDoor test its own server, port and token, so a request has
 * to build its Host from own_host(). Client and server share one process, which lets tests watch
 * streams_, the kernel's socket queues and open descriptors directly. Work the server does after a
 * client acts is awaited by bounded polling.
 */
#include "unit/shell/browser_door_fixture.hpp"

#include <dirent.h>

#include <thread>

namespace tollbrook::shell {
namespace {

using BrowserDoor = BrowserDoorTest;

// Each refused row departs from an accepted request in one respect, so its status can be put down
// to that one check: a token fault gives 401, a Host or Origin fault gives 403.
TEST_F(BrowserDoor, BridgeRequestsPassOnlyWithTokenOwnHostAndNoForeignOrigin) {
  struct Case {
    const char* what;
    bool send_token;
    std::string token;
    std::string host;
    std::string origin;
    int status;
  };
  const std::string host = own_host();
  // The wrong token has 64 characters, as many as random_token() returns, so its length alone
  // cannot give it away. The short one is the first 10 characters of the real token, so a
  // comparison that stopped at the shorter length would let it in.
  const Case cases[] = {
      {"no token", false, "", host, "", 401},
      {"wrong token", true, std::string(64, 'a'), host, "", 401},
      {"short token", true, token_.substr(0, 10), host, "", 401},
      {"foreign host", true, token_, "evil.example:" + std::to_string(port_), "", 403},
      {"other port", true, token_, "127.0.0.1:1", "", 403},
      {"foreign origin", true, token_, host, "http://evil.example", 403},
      {"null origin", true, token_, host, "null", 403},
      {"right token", true, token_, host, "", 200},
      {"right token and own origin", true, token_, host, "http://" + host, 200},
      {"localhost name", true, token_, "localhost:" + std::to_string(port_), "", 200},
  };
  for (const Case& c : cases) {
    httplib::Headers headers = {{"Host", c.host}};
    if (c.send_token)
      headers.emplace("X-Tollbrook-Token", c.token);
    // An empty origin here means that no header is sent, which is a different case from the row
    // that sends the literal text "null".
    if (!c.origin.empty())
      headers.emplace("Origin", c.origin);
    auto res = post("plugin%3Aapp%7Cversion", headers);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    // Holds for accepted rows too: without this header a browser keeps the answer from scripts of
    // another origin.
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(res->body, "\"0.5.8\"");
    }
  }
}

// Both a name the bridge does not know and a command it refuses to run come back as 400, so
// callers have to tell them apart by the text in the body.
TEST_F(BrowserDoor, AnswersCommandsAndErrorsAsJson) {
  const httplib::Headers headers = {{"X-Tollbrook-Token", token_}};
  auto unknown = post("no_such_command", headers);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"command no_such_command not found\"");
  auto refused = post("plugin%3Aprocess%7Cexit", headers);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("not allowed"), std::string::npos);
}

// A raw exchange, so that nothing decodes the answer on the way.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(client.send(request));
  // The needle is not expected in an answer, so the read lasts until the server closes or 10 s
  // pass. A request passed in here should therefore carry "Connection: close".
  return client.read_until("\x01never\x01", std::chrono::seconds(10));
}

// Heads that another reader of the same bytes could frame differently, and
// the names of the addresses we listen on.
TEST_F(BrowserDoor, AnswersLooseHeadsWith400AndCloses) {
  const std::string host = "Host: " + own_host() + "\r\n";
  // Stops after a complete header line without the blank line, so that each row can add its own
  // Host and framing headers, then the end of the head and the body.
  const std::string call =
      "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nX-Tollbrook-Token: " + token_ +
      "\r\nContent-Type: application/json\r\n";
  const std::string port = std::to_string(port_);
  // Would be answered too if the connection stayed open after the first.
  const std::string next = "GET / HTTP/1.1\r\n" + host + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string status;
    bool closes;
  };
  // The first two rows can be framed two ways. Read as chunked, the body is {} and ends after the
  // zero chunk. With Content-Length 2 it would be just "2\r", and with Content-Length 7 it would
  // be "2\r\n{}\r\n" (1+2+2+2 bytes), leaving "0\r\n\r\n" to be taken for the start of another
  // request.
  const Case cases[] = {
      {"Content-Length and chunked",
       call + host + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" +
           next,
       "400", true},
      {"chunked and Content-Length",
       call + host + "Transfer-Encoding: chunked\r\nContent-Length: 7\r\n\r\n2\r\n{}\r\n0\r\n\r\n" +
           next,
       "400", true},
      {"two different Content-Length",
       call + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "400", true},
      {"a Content-Length list that differs", call + host + "Content-Length: 2, 3\r\n\r\n{}", "400",
       true},
      {"the same Content-Length twice",
       call + host + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "200", false},
      {"a second Host, ours", call + host + host + "Content-Length: 2\r\n\r\n{}", "400", true},
      {"a second Host, foreign", call + host + "Host: evil.example\r\nContent-Length: 2\r\n\r\n{}",
       "400", true},
      {"a page with a second Host", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n",
       "400", true},
      {"the IPv6 loopback name",
       call + "Host: [::1]:" + port + "\r\nOrigin: http://[::1]:" + port +
           "\r\nContent-Length: 2\r\n\r\n{}",
       "200", false},
      {"the page at the IPv6 loopback name", "GET / HTTP/1.1\r\nHost: [::1]:" + port + "\r\n\r\n",
       "200", false},
      {"the IPv6 loopback name at another port",
       call + "Host: [::1]:1\r\nContent-Length: 2\r\n\r\n{}", "403", true},
  };
  for (const Case& c : cases) {
    RawClient client(port_);
    ASSERT_TRUE(client.connected()) << c.what;
    ASSERT_TRUE(client.send(c.request)) << c.what;
    const std::string answer = client.read_until("\r\n\r\n", std::chrono::seconds(10));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.what << ": " << answer;
    if (c.closes) {
      EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(5))) << c.what;
      // RawClient keeps all it has received, so with no wait left this returns the whole exchange
      // that closed_by_peer() has just read to its end.
      const std::string all = client.read_until("\x01never\x01", std::chrono::milliseconds(0));
      // The search starts at 1 to pass over the status line at position 0; a further match would
      // be an answer to the request in `next`.
      EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << c.what << ": " << all;
    }
  }
}

// A head may arrive in pieces of any size, its end split anywhere.
TEST_F(BrowserDoor, FindsTheEndOfAHeadSentInPieces) {
  const std::string request = "GET /settings HTTP/1.1\r\nHost: " + own_host() +
                              "\r\nX-Padding: " + std::string(300, 'x') +
                              "\r\nX-A: 1\r\nX-B: 2\r\n\r\n";
  // With pieces of 1 the four bytes that end the head are each sent alone; the other sizes shift
  // where the cuts fall in the head.
  for (const std::size_t piece : {1u, 2u, 3u, 5u, 7u}) {
    RawClient client(port_);
    for (std::size_t at = 0; at < request.size(); at += piece) {
      ASSERT_TRUE(client.send(std::string_view(request).substr(at, piece))) << piece;
      // TCP keeps no message borders, so pieces sent back to back may arrive joined. The pause
      // makes it likelier that the server sees them apart.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string answer = client.read_until("\r\n\r\n", std::chrono::seconds(10));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << piece << ": " << answer.substr(0, 80);
  }
}

// The gate takes each byte of a head that has not ended off the socket once
// it has looked at it, so no byte waits there to be looked at again.
TEST_F(BrowserDoor, TakesAnUnfinishedHeadOffTheSocketAsItArrives) {
  RawClient client(port_);
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: " + own_host() + "\r\nX-Slow: "));
  // Each carriage return could be the start of the head's end, yet none completes it, so the head
  // stays open through all 40 sends.
  const std::string crs(1000, '\r');
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(client.send(crs));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SocketQueues queues;
  // The server may still be reading, so the queue gets up to 50 × 10 ms to drain before it is
  // judged.
  for (int i = 0; i < 50; ++i) {
    queues = server_queues(port_, client.local_port());
    if (!queues.found || queues.receive == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A connection missing from the tables also shows a receive count of 0, so the zero below means
  // something only once the entry was found.
  ASSERT_TRUE(queues.found);
  EXPECT_EQ(queues.receive, 0u);
  // The head still counts whole against the cap.
  ASSERT_TRUE(client.send(std::string(30000, '\r')));
  // The 40 × 1,000 bytes sent before and these 30,000 make a head of just over 70,000. A count
  // that forgot what was already taken off the socket would see only the last part.
  EXPECT_TRUE(client.closed_by_peer(std::chrono::seconds(10)));
}

TEST_F(BrowserDoor, BridgeRepliesAreNeverCompressedButPagesMayBe) {
  const auto bridge_call = [&](std::string_view name, std::string_view accept) {
    std::string head = "POST /ipc/" + std::string(name) + " HTTP/1.1\r\nHost: " + own_host() +
                       "\r\nX-Tollbrook-Token: " + token_ +
                       "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n";
    // Without an `accept` value the header is left out, which gives the plain answer that the
    // others are compared with.
    if (!accept.empty())
      head += "Accept-Encoding: " + std::string(accept) + "\r\n";
    return raw_exchange(port_, head + "Connection: close\r\n\r\n{}");
  };
  const auto body_of = [](const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
  };
  for (const char* name : {"plugin%3Aapp%7Cversion", "no_such_command"}) {
    const std::string plain = bridge_call(name, "");
    // Two empty bodies would compare equal below, so a failed exchange has to stop the test here.
    ASSERT_FALSE(body_of(plain).empty()) << name;
    for (const char* accept : {"br", "gzip", "br, gzip, deflate", "gzip, deflate, br, zstd"}) {
      const std::string answer = bridge_call(name, accept);
      EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << name << " / " << accept;
      EXPECT_EQ(body_of(answer), body_of(plain)) << name << " / " << accept;
    }
  }
  // The counterpart to the loop above: the same server does compress a page on request, so the
  // missing header on bridge replies is a difference between the two kinds of answer.
  const std::string page = raw_exchange(port_, "GET / HTTP/1.1\r\nHost: " + own_host() +
                                                   "\r\nAccept-Encoding: br\r\nConnection: "
                                                   "close\r\n\r\n");
  EXPECT_NE(page.find("Content-Encoding: br"), std::string::npos);
}

TEST_F(BrowserDoor, PagesNeedOwnHostButNoTokenAndCarryThePolicy) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  auto route = client.Get("/settings");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->status, 200);
  auto rebound = client.Get("/", {{"Host", "attacker.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
}

TEST_F(BrowserDoor, EventStreamNeedsTheTokenAndDeliversEvents) {
  httplib::Client client("127.0.0.1", port_);
  auto refused = client.Get("/ipc/events?token=wrong");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  std::string received;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", port_);
    // Returning false makes httplib end the transfer, so the reader stops at the first event
    // instead of staying on an open stream. `received` needs no lock because the main thread reads
    // it after join().
    stream.Get(("/ipc/events?token=" + token_).c_str(), [&](const char* data, size_t size) {
      received.append(data, size);
      return received.find("data: ") == std::string::npos;
    });
  });
  // Waits up to 2 s for the stream to be registered, so that the event is not emitted before there
  // is a stream to carry it.
  for (int i = 0; i < 200 && streams_.count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  streams_.emit("wrangler-config-changed", {{"projectPath", "/p"}});
  reader.join();
  EXPECT_NE(
      received.find(R"(data: {"event":"wrangler-config-changed","payload":{"projectPath":"/p"}})"),
      std::string::npos);
}

TEST_F(BrowserDoor, RefusesEventStreamsBeyondTheCap) {
  std::vector<std::unique_ptr<RawClient>> held;
  for (std::size_t i = 0; i < BrowserServer::kMaxEventStreams; ++i) {
    held.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(held.back()->send(events_request()));
    // Reading as far as the ": connected" text makes sure this stream is in place before the next
    // is opened, so that the request after the loop is the one above the cap.
    EXPECT_NE(held.back()->read_until(": connected", std::chrono::seconds(5)).find("200 OK"),
              std::string::npos)
        << i;
  }
  httplib::Client client("127.0.0.1", port_);
  auto refused = client.Get(("/ipc/events?token=" + token_).c_str());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, "\"too many event streams for this token\"");

  // A stream the page lets go of frees its place.
  held.pop_back();
  bool admitted = false;
  for (int i = 0; i < 100 && !admitted; ++i) {
    RawClient again(port_);
    again.send(events_request());
    admitted =
        again.read_until("\r\n\r\n", std::chrono::seconds(5)).find("200 OK") != std::string::npos;
    if (!admitted)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(admitted);
}

TEST_F(BrowserDoor, CutsOffARequestHeadThatNeverEnds) {
  RawClient slow(port_);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: " + own_host() + "\r\n"));
  // One header line a second.
  EXPECT_TRUE(slow.trickle_until_closed("X-Slow: 1\r\n", std::chrono::seconds(1)));
}

TEST_F(BrowserDoor, RefusesBodiesAboveTheCapWithoutEchoingThem) {
  const httplib::Headers headers = {{"X-Tollbrook-Token", token_}};
  // The JSON around the filler is 6 + 2 characters, so this body is 8 bytes above the cap.
  const std::string big = R"({"a":")" + std::string(BrowserServer::kMaxBodyBytes, 'x') + R"("})";
  auto refused = post("plugin%3Aapp%7Cversion", headers, big);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  // Comparing the whole body also proves that none of the filler is sent back.
  EXPECT_EQ(refused->body, "\"request body too large: the limit is 64 MiB\"");

  const std::string fits = R"({"a":")" + std::string(1 << 20, 'x') + R"("})";
  auto answered = post("plugin%3Aapp%7Cversion", headers, fits);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
}

// The unknown name is 6,000 characters long, but the answer must stay under 400 bytes and mark the
// cut with an ellipsis.
TEST_F(BrowserDoor, ErrorTextsQuoteOnlyTheStartOfLongInput) {
  const httplib::Headers headers = {{"X-Tollbrook-Token", token_}};
  auto unknown = post(std::string(6000, 'n'), headers);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_LT(unknown->body.size(), 400u);
  EXPECT_NE(unknown->body.find("…"), std::string::npos);
}

// The count includes "." and ".." and the descriptor that opendir() itself holds. They add the
// same to each call, so two results can be compared, but one alone is too high.
std::size_t open_descriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr)
      ++count;
    ::closedir(dir);
  }
  return count;
}

TEST_F(BrowserDoor, DroppedEventStreamsLeaveNoDescriptorsBehind) {
  // Taken with the server already running, so its listening socket belongs to the baseline.
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 200; ++i) {
    RawClient stream(port_);
    stream.send(events_request());
    // Waits for the head of the answer, so that the connection is dropped after the server has
    // responded, not while the request is still on its way.
    stream.read_until("\r\n\r\n", std::chrono::seconds(5));
  }
  // Both ends of each connection live in this process, so the server's side shows up in the count
  // as well. Streams and descriptors may go at different moments, so both are awaited, for up to 5
  // s.
  for (int i = 0; i < 500 && (streams_.count() > 0 || open_descriptors() > before); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(streams_.count(), 0u);
  EXPECT_LE(open_descriptors(), before);
}

// Needs no server, so it is a plain TEST outside the fixture. A matching start is not enough:
// "abc" and "abcd" must differ.
TEST(DoorCheck, ComparesTokensWholly) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", ""));
  EXPECT_EQ(random_token().size(), 64u);
  EXPECT_NE(random_token(), random_token());
}

}  // namespace
}  // namespace tollbrook::shell
