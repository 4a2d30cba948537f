/*
 * Checks which addresses may be handed to the system's opener: http and https with a host.
 */
#include "shell/plugins/opener.hpp"

#include <gtest/gtest.h>

namespace tollbrook::shell {
namespace {

TEST(OpenerFilter, AcceptsOnlyWebAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:8787/", true},
      {"https://example.trycloudflare.com", true},
      {"HTTPS://Example.com/path?q=1#x", true},
      {"https://user@example.com/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"/usr/bin/xterm", false},
      {"https://", false},
      {"https:///path", false},
      {"http://:80/", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--arg", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace tollbrook::shell
