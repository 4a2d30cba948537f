#pragma once

// A test whose real component (wrangler, tsc, openssl, ...) is missing fails,
// so that a missing install step shows instead of passing as a skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tollbrook::testing {

// TOLLBROOK_ALLOW_SKIP=1 lets a developer skip such tests on purpose; the whole suite never does.
inline bool skips_allowed() {
  const char* allow = std::getenv("TOLLBROOK_ALLOW_SKIP");
  return allow != nullptr && std::string_view(allow) == "1";
}

}  // namespace tollbrook::testing

// Ends the test (or its SetUp) with `message` naming the missing component:
// a failure, or a skip under TOLLBROOK_ALLOW_SKIP=1.
#define TB_COMPONENT_MISSING(message)                                               \
  do {                                                                              \
    if (::tollbrook::testing::skips_allowed()) {                                    \
      GTEST_SKIP() << message;                                                      \
    }                                                                               \
    GTEST_FAIL() << message << " (TOLLBROOK_ALLOW_SKIP=1 skips this test instead)"; \
  } while (false)
