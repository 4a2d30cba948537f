#include "shell/allocator.hpp"

#include <malloc.h>

namespace tollbrook::shell {

void tune_allocator() {
  // An arena per thread keeps each thread's freed memory apart from the
  // others; two serve a handful of calls at a time. Fixed thresholds keep
  // resident memory flat: buffers of a few megabytes (a preview's answer)
  // are reused from the heap rather than mapped, faulted in and unmapped on
  // every call, and at most that much free heap is kept; larger buffers are
  // mapped on their own, so freeing one returns it.
  ::mallopt(M_ARENA_MAX, 2);
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingFrom));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kOwnMappingFrom));
}

}  // namespace tollbrook::shell
