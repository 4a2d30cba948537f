// Browser mode's port is ours alone, on 127.0.0.1 and on [::1] (a browser may
// resolve localhost to either): nothing else may listen beside it and take a
// share of the page's requests, token and all.

#include "shell/browser/loopback_port.hpp"
#include "unit/shell/browser_door_fixture.hpp"

namespace tollbrook::shell {
namespace {

using BrowserPort = BrowserDoorTest;

// A socket of `family` bound to the loopback address at `port`, or none.
utils::UniqueFd listen_beside(int family, std::uint16_t port, int option) {
  // With option 0 the socket is bound plainly. Otherwise the caller names SO_REUSEPORT or
  // SO_REUSEADDR, which must be set before bind to have any effect on it.
  utils::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  if (option != 0)
    ::setsockopt(fd.get(), SOL_SOCKET, option, &yes, sizeof yes);
  // IPV6_V6ONLY also has to come before bind. It keeps an AF_INET6 socket to IPv6 traffic, so its
  // result says nothing about the same port on 127.0.0.1.
  if (family == AF_INET6)
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  const LoopbackAddress address = loopback_address(family, port);
  const int bound = ::bind(fd.get(), address.get(), address.length);
  // Both calls count: with SO_REUSEADDR a bind can succeed and the clash show only at listen.
  // Either failure gives back an empty descriptor, so callers need only ask valid().
  if (bound != 0 || ::listen(fd.get(), 1) != 0)
    return {};
  return fd;
}

std::uint16_t port_of(const utils::UniqueFd& fd) {
  sockaddr_in6 address{};
  // sockaddr_in6 is large enough for either family, and on Linux the port sits at the same offset
  // in sockaddr_in, so reading sin6_port also works for an AF_INET socket.
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin6_port);
}

// These cases are about the IPv6 loopback: a machine without it cannot show them.
bool has_ipv6_loopback() {
  // Port 0 lets the kernel pick a free port, so a failure here points to the address and not to a
  // port that someone else holds.
  return listen_beside(AF_INET6, 0, 0).valid();
}
constexpr std::string_view kNeedsIpv6 = "this test needs the IPv6 loopback address ::1";

TEST_F(BrowserPort, ASecondServerOnTheSamePortIsRefusedByName) {
  // Declared before the server that is given it, and so destroyed after it.
  EventStreams streams;
  BrowserServer second(core_.bridge(), assets_, streams);
  auto bound = second.start(port_, random_token());
  ASSERT_FALSE(bound.ok());
  EXPECT_NE(bound.error().display().find("port " + std::to_string(port_) + " is already in use"),
            std::string::npos)
      << bound.error().display();
}

TEST_F(BrowserPort, NoSocketCanListenBesideItOnEitherLoopback) {
  ASSERT_TRUE(has_ipv6_loopback()) << kNeedsIpv6;
  for (const int family : {AF_INET, AF_INET6}) {
    // SO_REUSEPORT lets sockets share a port only when each of them has set it, so these attempts
    // would succeed if the server's own sockets had set it too. All four pairs of family and
    // option must fail.
    for (const int option : {SO_REUSEPORT, SO_REUSEADDR}) {
      EXPECT_FALSE(listen_beside(family, port_, option).valid())
          << (family == AF_INET ? "127.0.0.1 " : "[::1] ")
          << (option == SO_REUSEPORT ? "SO_REUSEPORT" : "SO_REUSEADDR");
    }
  }
}

TEST_F(BrowserPort, APortTakenOnlyOnIpv6LoopbackEndsTheStartByName) {
  ASSERT_TRUE(has_ipv6_loopback()) << kNeedsIpv6;
  // Only [::1] is taken, at a port the kernel chose, so the start has to fail on its IPv6 half.
  // The descriptor must stay open until the start has been refused.
  const utils::UniqueFd taken = listen_beside(AF_INET6, 0, 0);
  const std::uint16_t port = port_of(taken);
  EventStreams streams;
  BrowserServer second(core_.bridge(), assets_, streams);
  auto bound = second.start(port, random_token());
  ASSERT_FALSE(bound.ok());
  const std::string message = bound.error().display();
  EXPECT_NE(message.find("cannot listen on [::1]:" + std::to_string(port) + ": port " +
                         std::to_string(port) + " is already in use"),
            std::string::npos)
      << message;
  // Nothing is left holding 127.0.0.1 at that port.
  EXPECT_TRUE(listen_beside(AF_INET, port, 0).valid());
}

// The same door on [::1]: a page reached as localhost, and everyone else.
TEST_F(BrowserPort, TheDoorHoldsOnIpv6Loopback) {
  ASSERT_TRUE(has_ipv6_loopback()) << kNeedsIpv6;
  const std::string port = std::to_string(port_);
  // The head is left without its closing blank line so that each case can add its own headers,
  // then the blank line and the two-byte body {} that Content-Length promises.
  const std::string call = "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nContent-Length: 2\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string status;
  };
  // The cases with a foreign Host or Origin carry the right token, so their 403 can come only from
  // that header. A missing or wrong token on an accepted Host gives 401 instead.
  const Case cases[] = {
      {"the page", "GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", "200"},
      {"a call with the token",
       call + "Host: localhost:" + port + "\r\nX-Tollbrook-Token: " + token_ + "\r\n\r\n{}", "200"},
      {"a call without the token", call + "Host: localhost:" + port + "\r\n\r\n{}", "401"},
      {"a call with a wrong token",
       call + "Host: localhost:" + port + "\r\nX-Tollbrook-Token: " + random_token() + "\r\n\r\n{}",
       "401"},
      {"a foreign Host",
       call + "Host: evil.example:" + port + "\r\nX-Tollbrook-Token: " + token_ + "\r\n\r\n{}",
       "403"},
      {"a foreign Origin",
       call + "Host: localhost:" + port + "\r\nOrigin: http://evil.example\r\n" +
           "X-Tollbrook-Token: " + token_ + "\r\n\r\n{}",
       "403"},
      {"the event stream without the token",
       "GET /ipc/events HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", "401"},
  };
  for (const Case& c : cases) {
    // A new connection for each case keeps one answer from being read as the next one's.
    RawClient client(port_, RawClientOptions{.family = AF_INET6});
    ASSERT_TRUE(client.connected()) << c.what;
    ASSERT_TRUE(client.send(c.request)) << c.what;
    const std::string answer = client.read_until("\r\n\r\n", std::chrono::seconds(10));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << c.what << ": " << answer;
    // A 200 alone does not show that the call ran, so the accepted call must also return the
    // version. The page is a GET and is judged by its status only.
    if (c.status == "200" && c.request.starts_with("POST")) {
      EXPECT_NE(client.read_until("\"0.5.8\"", std::chrono::seconds(10)).find("\"0.5.8\""),
                std::string::npos)
          << c.what;
    }
  }
}

// A restart's new run takes over only sockets that listen on our port.
TEST_F(BrowserPort, TakesOverOnlySocketsListeningOnTheLoopbackPort) {
  const utils::UniqueFd v4 = listen_beside(AF_INET, 0, 0);
  const std::uint16_t port = port_of(v4);
  // Bound but never listening: the right address and port are not enough to be taken over.
  utils::UniqueFd bound_only(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const LoopbackAddress any = loopback_address(AF_INET, 0);
  ASSERT_EQ(::bind(bound_only.get(), any.get(), any.length), 0);
  const utils::UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(listens_on_loopback(v4.get(), AF_INET, port));
  // The addition is done in int, so the cast brings it back to a port number; 65535 would wrap to
  // 0. The result differs from the real port either way.
  EXPECT_FALSE(listens_on_loopback(v4.get(), AF_INET, static_cast<std::uint16_t>(port + 1)));
  EXPECT_FALSE(listens_on_loopback(v4.get(), AF_INET6, port));
  EXPECT_FALSE(listens_on_loopback(bound_only.get(), AF_INET, port_of(bound_only)));
  EXPECT_FALSE(listens_on_loopback(datagram.get(), AF_INET, 0));
  // A descriptor of -1 must give a plain false, as when no socket was handed over.
  EXPECT_FALSE(listens_on_loopback(-1, AF_INET, port));
  if (has_ipv6_loopback()) {
    const utils::UniqueFd v6 = listen_beside(AF_INET6, 0, 0);
    EXPECT_TRUE(listens_on_loopback(v6.get(), AF_INET6, port_of(v6)));
  }
}

// Stopped for a restart, the server keeps its sockets listening: the port
// stays taken, and a connection made meanwhile waits for the next server.
TEST_F(BrowserPort, AStopForARestartKeepsThePortAndItsWaitingConnections) {
  EventStreams streams;
  auto first = std::make_unique<BrowserServer>(core_.bridge(), assets_, streams);
  // Without a port given, the server chooses one and returns it. The token is fixed because the
  // waiting request below must still be valid for the next server.
  auto started = first->start(std::nullopt, token_);
  ASSERT_TRUE(started.ok());
  const std::uint16_t port = *started;
  // The listening sockets pass to the caller here. Once the first server is destroyed, kept is
  // what holds the port, and dropping it would refuse the connection made below.
  LoopbackSockets kept = first->stop_keeping_sockets();
  first.reset();
  ASSERT_TRUE(kept.v4.valid());
  EXPECT_FALSE(listen_beside(AF_INET, port, SO_REUSEADDR).valid());
  // No server is accepting now. The kernel completes the connection into the listen queue and
  // holds the request bytes until the next server accepts.
  RawClient waiting(port);
  ASSERT_TRUE(waiting.connected());
  ASSERT_TRUE(waiting.send(
      "POST /ipc/plugin%3Aapp%7Cversion HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nX-Tollbrook-Token: " + token_ + "\r\nContent-Length: 2\r\n\r\n{}"));

  EventStreams next_streams;
  BrowserServer next(core_.bridge(), assets_, next_streams);
  // The next server starts from the sockets and not from a port number, so the port is never free
  // in between. It must report the same port, then answer the request sent before it existed.
  EXPECT_EQ(next.start(std::move(kept), token_), port);
  EXPECT_NE(waiting.read_until("\"0.5.8\"", std::chrono::seconds(10)).find("\"0.5.8\""),
            std::string::npos);
  next.stop();
}

}  // namespace
}  // namespace tollbrook::shell
