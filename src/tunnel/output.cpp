/*
 * Scans single lines of cloudflared's output for a quick-tunnel address and for failure words,
 * keeping nothing between calls.
 */
#include "tunnel/output.hpp"

#include <string>

namespace tollbrook::tunnel {

namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<std::string_view> find_tunnel_url(std::string_view line) {
  constexpr std::string_view kScheme = "https://";
  const std::string suffix = "." + std::string(kQuickTunnelDomain);
  std::size_t from = 0;
  while (true) {
    const auto start = line.find(kScheme, from);
    if (start == std::string_view::npos)
      return std::nullopt;
    std::size_t i = start + kScheme.size();
    if (i < line.size() && alnum(line[i])) {
      while (i < line.size() && (alnum(line[i]) || line[i] == '-'))
        ++i;
      if (line.substr(i, suffix.size()) == suffix)
        return line.substr(start, i + suffix.size() - start);
    }
    from = start + 1;
  }
}

// Case matters: "ERROR" matches through "ERR", "Error" alone does not.
bool is_error_line(std::string_view line) {
  return line.find("ERR") != std::string_view::npos ||
         line.find("error") != std::string_view::npos ||
         line.find("failed") != std::string_view::npos;
}

}  // namespace tollbrook::tunnel
