#include "commands/r2.hpp"

#include <gtest/gtest.h>

namespace tollbrook::commands::r2 {
namespace {

TEST(R2Download, RelativeDestinationIsRefusedBeforeAnyWork) {
  for (const char* destination : {"out.bin", "./out.bin", "sub/out.bin", ""}) {
    // No project and no dev server: the check must answer before either is needed.
    const Status outcome = r2_download("/nowhere", "bucket", "key", destination, {});
    ASSERT_FALSE(outcome.ok()) << destination;
    EXPECT_EQ(outcome.error().display(), "Invalid value for destination: must be an absolute path");
  }
}

}  // namespace
}  // namespace tollbrook::commands::r2
