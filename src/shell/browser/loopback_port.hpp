#pragma once

// The browser-mode port on both loopback addresses. The door answers
// "localhost:PORT", and a browser may resolve localhost to ::1 first and send
// the token there, so wherever the machine has an IPv6 loopback we hold
// [::1]:PORT as well. Neither socket allows a second listener beside it.

#include "utils/error.hpp"
#include "utils/unique_fd.hpp"

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace tollbrook::shell {

struct LoopbackSockets {
  utils::UniqueFd v4;  // 127.0.0.1:port, listening
  utils::UniqueFd v6;  // [::1]:port, listening; not open when there is no IPv6 loopback
  std::uint16_t port = 0;
};

// 127.0.0.1 (AF_INET) or ::1 (AF_INET6) at `port`.
struct LoopbackAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};
LoopbackAddress loopback_address(int family, std::uint16_t port);

// True when `fd` is a TCP socket listening on the loopback address of
// `family` at `port` (a socket handed over by the process before a restart).
bool listens_on_loopback(int fd, int family, std::uint16_t port);

// Binds and listens on 127.0.0.1:port and [::1]:port (no port or 0: one that
// is free on both). A port taken on either address ends with the message that
// names it.
Result<LoopbackSockets> listen_on_loopback(std::optional<std::uint16_t> port, int backlog);

}  // namespace tollbrook::shell
