#include "shell/allocator.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>

// Its own test binary: the allocator settings hold for the whole process.
namespace tollbrook::shell {
namespace {

std::size_t mapped_bytes() {
  return ::mallinfo2().hblkhd;
}

long minor_faults() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A buffer written whole, as an answer is.
std::unique_ptr<char[]> filled(std::size_t size) {
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::memset(buffer.get(), 'A', size);
  return buffer;
}

class ShellMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tune_allocator(); }
};

// The answer to a 1 MiB preview is about 1.4 MB: the next one reuses the
// pages of the last rather than mapping and faulting in fresh ones.
TEST_F(ShellMemory, AnswerSizedBuffersAreReusedFromTheHeap) {
  constexpr std::size_t kAnswer = 1'400'000;
  const std::size_t mapped = mapped_bytes();
  filled(kAnswer).reset();
  const long before = minor_faults();
  auto again = filled(kAnswer);
  const long faults = minor_faults() - before;
  EXPECT_EQ(mapped_bytes(), mapped);
  // A fresh mapping would fault in each of its ~340 pages.
  EXPECT_LT(faults, 32);
}

TEST_F(ShellMemory, LargeBuffersAreReturnedWhenFreed) {
  const std::size_t mapped = mapped_bytes();
  auto large = filled(kOwnMappingFrom * 4);
  EXPECT_GE(mapped_bytes(), mapped + kOwnMappingFrom * 4);
  large.reset();
  EXPECT_EQ(mapped_bytes(), mapped);
}

}  // namespace
}  // namespace tollbrook::shell
