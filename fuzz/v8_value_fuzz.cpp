// The V8 value decoder on arbitrary bytes: it must answer, never crash or
// loop, and both renderings of whatever it read must work.

#include "durable_objects/v8_value.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace v8 = tollbrook::durable_objects::v8;
  const v8::Bytes bytes(data, size);
  auto decoded = v8::decode_value(bytes);
  if (decoded.value) {
    (void)decoded.value->to_json();
    (void)decoded.value->to_preview();
  } else {
    (void)decoded.error.display();
    if (decoded.partial)
      (void)decoded.partial->to_json();
  }
  // The lenient reader from every start, as the preview's callers may use it.
  std::size_t pos = 0;
  if (auto value = v8::parse_v8_value(bytes, pos))
    (void)value->to_preview();
  return 0;
}
