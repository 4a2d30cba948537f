#pragma once

// The environment of a process that starts real dev servers: a private HOME
// and data folders, and the pinned wrangler of tests/e2e first on PATH. Set
// it before anything in the process caches HOME or PATH.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tollbrook::testing {

inline std::filesystem::path pinned_wrangler_bin() {
  return std::filesystem::path(TOLLBROOK_SOURCE_DIR) / "tests/e2e/node_modules/.bin";
}

inline void use_private_home(const std::filesystem::path& home) {
  for (const char* dir : {".config", ".local/share", ".cache", ".local/state"})
    std::filesystem::create_directories(home / dir);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
  const char* path = std::getenv("PATH");
  const std::string joined = pinned_wrangler_bin().string() + ":" + (path ? path : "/usr/bin");
  ::setenv("PATH", joined.c_str(), 1);
  ::setenv("WRANGLER_SEND_METRICS", "false", 1);
  ::setenv("NO_COLOR", "1", 1);
  ::unsetenv("TOLLBROOK_API_PATH");  // the package must come from the source root
}

}  // namespace tollbrook::testing
