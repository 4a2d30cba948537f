#pragma once

// The few things the supervisor reads from a project's own wrangler
// configuration, in one place.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tollbrook::wrangler {

inline constexpr std::uint16_t kDefaultDevPort = 8787;

// "wrangler.toml", else "wrangler.json", in the project folder.
std::optional<std::filesystem::path> find_project_config(const std::filesystem::path& project);

// The configuration's dev port; 8787 when there is none or it cannot be read.
std::uint16_t configured_dev_port(const std::filesystem::path& project);

}  // namespace tollbrook::wrangler
