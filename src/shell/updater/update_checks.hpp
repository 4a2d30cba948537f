#pragma once

#include "utils/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tollbrook::shell {

// Ok when `offered` is a newer version than `current`; an equal or older one
// (a downgrade) is refused.
Status check_newer(std::string_view current, std::string_view offered);

// Checks the package against the configured key, then writes it beside the
// executable and renames it over it.
Status verify_and_install(std::span<const std::uint8_t> package, std::string_view signature,
                          std::string_view public_key, const std::filesystem::path& executable);

}  // namespace tollbrook::shell
