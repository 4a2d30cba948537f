#include "shell/plugins/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tollbrook::shell {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode) {
  std::string temp = target.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return TollError::io("cannot create a file beside " + target.string() + ": " +
                         std::strerror(errno));
  auto fail = [&](const std::string& what) -> Status {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return TollError::io(what + " " + target.string() + ": " + std::strerror(saved));
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return fail("cannot write");
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0)
    return fail("cannot set the mode of");
  if (::fsync(fd) != 0)
    return fail("cannot flush");
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return TollError::io("cannot close " + target.string());
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    return TollError::io("cannot replace " + target.string() + ": " + std::strerror(saved));
  }
  return ok_status();
}

}  // namespace tollbrook::shell
