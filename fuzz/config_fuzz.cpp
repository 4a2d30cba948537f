// Both configuration readers on arbitrary text: the first byte picks the
// reader, the rest is the file. Inputs up to 1 MB reach deep headers.

#include "wrangler/config/config.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  using tollbrook::wrangler::config::WranglerConfig;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto config =
      (data[0] & 1) ? WranglerConfig::from_json_text(text) : WranglerConfig::from_toml_text(text);
  if (!config.ok())
    (void)config.error().display();
  return 0;
}
