#include "shell/browser/resume.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tollbrook::shell {

namespace {
constexpr const char* kHandoffVariable = "TOLLBROOK_SERVE_HANDOFF_FD";
}

std::vector<std::string> give_serve_handoff(const ServeHandoff& handoff) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  const std::string text = std::to_string(handoff.port) + " " + handoff.token + "\n";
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
  if (!(in >> port >> handoff.token) || port == 0 || port > 65535 || handoff.token.size() != 64) {
    return std::nullopt;
  }
  handoff.port = static_cast<std::uint16_t>(port);
  return handoff;
}

}  // namespace tollbrook::shell
