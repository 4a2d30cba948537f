#pragma once

#include <cstddef>

namespace tollbrook::shell {

// Heap blocks from this size up get a mapping of their own.
inline constexpr std::size_t kOwnMappingFrom = std::size_t{4} << 20;

// Sets the allocator up for a long-running process that answers calls of a
// few megabytes: call once, before any thread exists.
void tune_allocator();

}  // namespace tollbrook::shell
