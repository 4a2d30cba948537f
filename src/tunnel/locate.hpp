#pragma once

// Where the `cloudflared` executable is: three usual install places first,
// then the search path.

#include <filesystem>
#include <optional>

namespace tollbrook::tunnel {

// `log` adds the debug events naming the path found.
std::optional<std::filesystem::path> find_cloudflared(bool log);

}  // namespace tollbrook::tunnel
