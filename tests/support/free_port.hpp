#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace tollbrook::testing {

namespace port_detail {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0)
      throw std::runtime_error("free_port: no socket");
  }
  explicit Socket(int fd) : fd_(fd) {
    if (fd_ < 0)
      throw std::runtime_error("free_port: accept failed");
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace port_detail

// A loopback port nobody else is handed for the next minute. Letting go of a
// port the kernel just chose is a race: any bind to port 0 or outgoing
// connection may take it before the component under test binds it. So the
// port is left in TIME_WAIT (our side closes first): the kernel then skips it
// when it picks ports, while a server that binds it by number with
// SO_REUSEADDR or SO_REUSEPORT (wrangler, workerd, node, postgres, httplib,
// our own probes) takes it at once.
inline std::uint16_t free_port() {
  using port_detail::Socket;
  Socket listener;
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address = port_detail::loopback(0);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 1) != 0)
    throw std::runtime_error("free_port: no listener");
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);

  Socket client;
  if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("free_port: no connection");
  { Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
  // Wait for our side's close to arrive, so that side is the one in TIME_WAIT.
  char byte = 0;
  while (::recv(client.get(), &byte, 1, 0) > 0) {
  }
  return port;
}

}  // namespace tollbrook::testing
