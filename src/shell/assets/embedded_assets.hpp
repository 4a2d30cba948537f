#pragma once

// The built user interface, compiled into the executable by the build as one
// Brotli stream per file (the table's source is generated from ui/dist).

#include <cstddef>
#include <span>
#include <string_view>

namespace tollbrook::shell {

struct EmbeddedAsset {
  std::string_view path;  // begins with "/"
  std::span<const unsigned char> brotli;
};

std::span<const EmbeddedAsset> embedded_asset_table();

}  // namespace tollbrook::shell
