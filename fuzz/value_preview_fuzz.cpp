// The stored-value preview and the hexadecimal round trip on arbitrary bytes.

#include "durable_objects/value_preview.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dob = tollbrook::durable_objects;
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  (void)dob::format_value_preview(value);
  // Bytes written as hexadecimal must read back unchanged. The index is tested first because
  // std::get throws on the wrong alternative.
  const auto back = dob::from_hex(dob::to_hex(value));
  if (back.index() != dob::kHexBytes || std::get<dob::kHexBytes>(back) != value)
    std::abort();
  (void)dob::from_hex(value);
  // The raw input is also read as hexadecimal text; whatever answer comes back is accepted.
  return 0;
}
