#pragma once

// Entries that are not regular files, made for real at a path: a named pipe,
// a bound unix socket, a character device node (root only) and a
// link to the zero device.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace tollbrook::testing {

struct SpecialKind {
  const char* name;
  const char* text;  // how a refusal names it
  // Makes the entry at the path; false where this machine does not allow it.
  bool (*make)(const std::filesystem::path&);
};

inline bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0644) == 0;
}

inline bool make_socket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.string().size() >= sizeof address.sun_path)
    return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket's entry stays
  return bound;
}

// The node of the "full" device (1, 7), as a copy under the test's folder.
inline bool make_char_device(const std::filesystem::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
}

inline bool make_zero_link(const std::filesystem::path& path) {
  return ::symlink("/dev/zero", path.c_str()) == 0;
}

inline std::vector<SpecialKind> special_kinds() {
  return {{"fifo", "a named pipe", make_fifo},
          {"socket", "a socket", make_socket},
          {"char device", "a character device", make_char_device},
          {"link to /dev/zero", "a character device", make_zero_link}};
}

// The entry's own type bits (links not followed); 0 when it is gone.
inline mode_t entry_type(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

}  // namespace tollbrook::testing
