/*
 * Opens the listening TCP sockets for one port on both loopback addresses, and checks a socket
 * that was opened earlier. listen_on_loopback binds IPv4 first, reads back which port the kernel
 * gave, then asks for that same number on ::1, starting over when a port nobody asked for turns
 * out to be taken there. loopback_address builds the address for both the bind and the check, so
 * the two cannot disagree.
 */
#include "shell/browser/loopback_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tollbrook::shell {

namespace {

// Tries for a port free on both addresses when any port will do.
constexpr int kAnyPortAttempts = 16;

// Either fd is open and error is 0, or fd is empty and error holds the errno of the call that
// failed.
struct Bound {
  utils::UniqueFd fd;
  int error = 0;
};

std::string address_text(int family) {
  return family == AF_INET ? "127.0.0.1" : "[::1]";
}

// Port 0 leaves the choice to the kernel. On failure errno is copied into the result before the
// local fd closes the socket, so the close cannot overwrite it.
Bound listen_on(int family, std::uint16_t port, int backlog) {
  utils::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid())
    return {{}, errno};
  const int yes = 1;
  // SO_REUSEADDR lets a restart bind while old connections linger. Never
  // SO_REUSEPORT: it would let a second listener take a share of the page's
  // requests, token and all.
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Accepted connections inherit it: small answers must not wait for the
  // peer's delayed acknowledgement.
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Keeps this socket to IPv6 whatever the system default is, since IPv4 has a listener of its
  // own.
  if (family == AF_INET6)
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  const LoopbackAddress address = loopback_address(family, port);
  const int bound = ::bind(fd.get(), address.get(), address.length);
  // listen is not tried after a failed bind, so errno still belongs to the first call that failed.
  if (bound != 0 || ::listen(fd.get(), backlog) != 0)
    return {{}, errno};
  return {std::move(fd), 0};
}

// Asks the kernel, because after a bind to port 0 only it knows the number. The result is in host
// byte order, 0 when the query fails.
std::uint16_t port_of(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// The machine has no IPv6 loopback (IPv6 off, or ::1 not configured).
bool no_ipv6_loopback(int error) {
  return error == EADDRNOTAVAIL || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

TollError cannot_listen(int family, std::uint16_t port, int error) {
  // Port 8080 on IPv6 reads "[::1]:8080"; with port 0 the address stands alone, as there is no
  // number worth naming.
  const std::string address = address_text(family) + (port != 0 ? ":" + std::to_string(port) : "");
  if (error == EADDRINUSE && port != 0) {
    return TollError::io("cannot listen on " + address + ": port " + std::to_string(port) +
                         " is already in use");
  }
  return TollError::io("cannot listen on " + address + ": " + std::strerror(error));
}

}  // namespace

// Every family other than AF_INET6 is treated as IPv4. The length is that of the family's own
// structure, not of the larger storage.
LoopbackAddress loopback_address(int family, std::uint16_t port) {
  LoopbackAddress address;
  if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address.storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    address.length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address.storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.length = sizeof v4;
  }
  return address;
}

bool listens_on_loopback(int fd, int family, std::uint16_t port) {
  int type = 0;
  int listening = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return false;
  length = sizeof listening;
  // A stream socket that is bound but not yet listening, or is a connection, stops here.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0)
    return false;
  sockaddr_storage address{};
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      address.ss_family != family)
    return false;
  const LoopbackAddress wanted = loopback_address(family, port);
  if (family == AF_INET) {
    const auto& got = reinterpret_cast<const sockaddr_in&>(address);
    const auto& want = reinterpret_cast<const sockaddr_in&>(wanted.storage);
    // Both ports are in network byte order, so they compare without conversion.
    return got.sin_port == want.sin_port && got.sin_addr.s_addr == want.sin_addr.s_addr;
  }
  const auto& got = reinterpret_cast<const sockaddr_in6&>(address);
  const auto& want = reinterpret_cast<const sockaddr_in6&>(wanted.storage);
  return got.sin6_port == want.sin6_port &&
         std::memcmp(&got.sin6_addr, &want.sin6_addr, sizeof got.sin6_addr) == 0;
}

Result<LoopbackSockets> listen_on_loopback(std::optional<std::uint16_t> port, int backlog) {
  const std::uint16_t wanted = port.value_or(0);
  // With no port given, say the kernel picks 40123 on IPv4 and ::1 has it in use: v4 closes at the
  // end of the pass and the next pass gets a new pick. The sixteenth such clash is returned as the
  // error. A failure on IPv4 ends the search at once.
  for (int attempt = 0;; ++attempt) {
    Bound v4 = listen_on(AF_INET, wanted, backlog);
    if (!v4.fd.valid())
      return cannot_listen(AF_INET, wanted, v4.error);
    const std::uint16_t bound = port_of(v4.fd.get());
    Bound v6 = listen_on(AF_INET6, bound, backlog);
    // Without an IPv6 loopback this still succeeds, with an empty v6 that callers must check
    // before use.
    if (v6.fd.valid() || no_ipv6_loopback(v6.error))
      return LoopbackSockets{std::move(v4.fd), std::move(v6.fd), bound};
    // A port picked for us may be taken on ::1 by chance: pick another.
    if (wanted != 0 || v6.error != EADDRINUSE || attempt + 1 == kAnyPortAttempts)
      return cannot_listen(AF_INET6, bound, v6.error);
  }
}

}  // namespace tollbrook::shell
