// The strict JSON reader on arbitrary bytes: it must answer, never crash.

#include "utils/strict_json.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tollbrook::utils::strict_json::parse(text);
  if (!parsed.ok())
    (void)parsed.error().display();
  return 0;
}
