/*
 * Passes the listening sockets and the token from one program image to the next across exec. The
 * giving side clears close-on-exec on the sockets, writes one text line into a pipe and names the
 * read end in an environment variable. The taking side reads that line, sets close-on-exec again
 * and accepts the sockets only after checking them.
 */
#include "shell/browser/resume.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tollbrook::shell {

namespace {

constexpr const char* kHandoffVariable = "TOLLBROOK_SERVE_HANDOFF_FD";

// Gives the descriptor to the new program; -1 when there is none.
int inherited(utils::UniqueFd fd) {
  if (!fd.valid())
    return -1;
  // Ownership ends here, as a UniqueFd still holding the descriptor would close it before the
  // exec.
  const int raw = fd.release();
  ::fcntl(raw, F_SETFD, ::fcntl(raw, F_GETFD) & ~FD_CLOEXEC);
  return raw;
}

// Takes an inherited descriptor back, or none when it is not one we gave.
utils::UniqueFd adopted(int fd, int family, std::uint16_t port) {
  if (fd <= 2 || ::fcntl(fd, F_GETFD) < 0)
    return {};
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Owned before the check, so a descriptor that fails it is closed on return.
  utils::UniqueFd owned(fd);
  if (!listens_on_loopback(fd, family, port))
    return {};
  return owned;
}

}  // namespace

std::vector<std::string> give_serve_handoff(ServeHandoff handoff) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  const int v4 = inherited(std::move(handoff.sockets.v4));
  const int v6 = inherited(std::move(handoff.sockets.v6));
  // The line reads like "8080 <token> 7 -1", where -1 means no IPv6 socket. The reader splits on
  // whitespace, so the token must contain none.
  const std::string text = std::to_string(handoff.sockets.port) + " " + handoff.token + " " +
                           std::to_string(v4) + " " + std::to_string(v6) + "\n";
  // Nobody reads until after the exec; a line this short fits in the empty pipe, so the write does
  // not block.
  const bool written =
      ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fds[1]);
  if (!written) {
    ::close(fds[0]);
    return {};
  }
  return {std::string(kHandoffVariable) + "=" + std::to_string(fds[0])};
}

std::optional<ServeHandoff> take_serve_handoff() {
  const char* value = std::getenv(kHandoffVariable);
  if (value == nullptr)
    return std::nullopt;
  const int fd = std::atoi(value);
  ::unsetenv(kHandoffVariable);
  if (fd <= 2 || ::fcntl(fd, F_GETFD) < 0)
    return std::nullopt;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (n <= 0)
    return std::nullopt;
  std::istringstream in(std::string(buffer, static_cast<std::size_t>(n)));
  ServeHandoff handoff;
  unsigned port = 0;
  int v4 = -1;
  int v6 = -1;
  if (!(in >> port >> handoff.token >> v4 >> v6) || port == 0 || port > 65535 ||
      handoff.token.size() != 64) {
    return std::nullopt;
  }
  handoff.sockets.port = static_cast<std::uint16_t>(port);
  handoff.sockets.v4 = adopted(v4, AF_INET, handoff.sockets.port);
  handoff.sockets.v6 = adopted(v6, AF_INET6, handoff.sockets.port);
  // IPv4 is required. IPv6 may be absent, but one that was announced and fails its check refuses
  // the whole handoff.
  if (!handoff.sockets.v4.valid() || (v6 >= 0 && !handoff.sockets.v6.valid()))
    return std::nullopt;
  return handoff;
}

}  // namespace tollbrook::shell
