// Browser mode's port is ours alone: nothing else may listen beside it and
// take a share of the page's requests, token and all.

#include "unit/shell/browser_door_fixture.hpp"

namespace tollbrook::shell {
namespace {

using BrowserPort = BrowserDoorTest;

TEST_F(BrowserPort, ASecondServerOnTheSamePortIsRefusedByName) {
  EventStreams streams;
  BrowserServer second(core_.bridge(), assets_, streams);
  auto bound = second.start(port_, random_token());
  ASSERT_FALSE(bound.ok());
  EXPECT_NE(bound.error().display().find("port " + std::to_string(port_) + " is already in use"),
            std::string::npos)
      << bound.error().display();
}

TEST_F(BrowserPort, NoSocketCanListenBesideIt) {
  for (const int option : {SO_REUSEPORT, SO_REUSEADDR}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, option, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(fd, 1) == 0;
    ::close(fd);
    EXPECT_FALSE(bound) << (option == SO_REUSEPORT ? "SO_REUSEPORT" : "SO_REUSEADDR");
  }
}

}  // namespace
}  // namespace tollbrook::shell
