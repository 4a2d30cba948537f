/*
 * Finds the user's home, data and application data folders, each built on the one before, with an
 * empty result passed straight through. Separately, it reduces a path to a text key for comparison
 * and creates a folder open to its owner alone. Of all this, only creating the folder changes the
 * disk.
 */
#include "utils/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tollbrook::utils::paths {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  // The strings in entry point into this buffer, so the path is built before it goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir();
  if (!home)
    return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> app_data_dir() {
  auto data = data_dir();
  if (!data)
    return std::nullopt;
  return *data / "tollbrook";
}

// Keeps ".." and a leading "." as they stand: "./a/./b" gives "./a/b", "//" gives "/" and "" stays
// empty.
std::string path_key(std::string_view path) {
  std::string key;
  key.reserve(path.size());
  const bool absolute = !path.empty() && path.front() == '/';
  std::size_t pos = 0;
  bool first = true;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos)
      next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty())
      continue;
    // "." counts only as the first component of a relative path.
    if (part == "." && !(first && !absolute))
      continue;
    if (!key.empty() || absolute)
      key += '/';
    key += part;
    first = false;
  }
  if (key.empty() && absolute)
    key = "/";
  return key;
}

bool create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec))
    return false;
  // Setting the mode explicitly overrides the umask and also covers a folder that already existed.
  return ::chmod(dir.c_str(), 0700) == 0;
}

}  // namespace tollbrook::utils::paths
