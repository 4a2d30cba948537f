/*
 * Finds the cloudflared executable by trying fixed install paths in order and then the folders of
 * PATH; the first hit wins, and nullopt means neither search found one.
 */
#include "tunnel/locate.hpp"

#include "logging/log.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace tollbrook::tunnel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tollbrook_lib::tunnel::process";
constexpr std::array<std::string_view, 3> kUsualPlaces = {
    "/usr/local/bin/cloudflared", "/opt/homebrew/bin/cloudflared", "/usr/bin/cloudflared"};

// What `which cloudflared` would print: the first executable file of that
// name in a folder of PATH.
std::optional<fs::path> on_search_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr)
    return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry, which shells take as the current folder, is passed over: "/a::/b" tries /a
    // and /b.
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / "cloudflared";
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    // Without a further colon, substr above took all that was left, so this was the last entry.
    if (colon == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<fs::path> find_cloudflared(bool log) {
  for (std::string_view place : kUsualPlaces) {
    // With an error code, a path that cannot be checked counts as missing instead of throwing.
    std::error_code ec;
    if (fs::exists(fs::path(place), ec)) {
      if (log)
        TB_DEBUG(kLogTarget, "Found cloudflared", {"path", std::string(place)});
      return fs::path(place);
    }
  }
  auto found = on_search_path();
  if (found && log)
    TB_DEBUG(kLogTarget, "Found cloudflared via which", {"path", found->string()});
  return found;
}

}  // namespace tollbrook::tunnel
