/*
 * Checks which bridge commands a page may call. A call passes only if its key is granted and it
 * comes from local content in the window named main.
 */
#include "shell/bridge/grants.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tollbrook::shell {
namespace {

struct GrantCase {
  const char* key;
  const char* window;
  bool local;
  bool allowed;
};

class GrantCheck : public ::testing::TestWithParam<GrantCase> {};

TEST_P(GrantCheck, AllowsOnlyGrantedKeysFromOurPageInMain) {
  const GrantCase& c = GetParam();
  const GrantTable table = GrantTable::granted();
  EXPECT_EQ(table.check(c.key, CallOrigin{c.window, c.local}).ok(), c.allowed) << c.key;
}

// The first three rows pass. The next three use granted keys but change the window or the local
// flag, so the origin alone refuses them. The last four come from the right origin with keys that
// are not granted; "plugin:Window" shows that case matters.
INSTANTIATE_TEST_SUITE_P(
    Table, GrantCheck,
    ::testing::Values(GrantCase{"plugin:window|set_title", "main", true, true},
                      GrantCase{"plugin:app|version", "main", true, true},
                      GrantCase{"plugin:fs|write_text_file", "main", true, true},
                      GrantCase{"plugin:window|set_title", "other", true, false},
                      GrantCase{"plugin:app|version", "settings", true, false},
                      GrantCase{"plugin:app|version", "main", false, false},
                      GrantCase{"plugin:window|close", "main", true, false},
                      GrantCase{"plugin:process|exit", "main", true, false},
                      GrantCase{"plugin:window|set_size", "main", true, false},
                      GrantCase{"plugin:Window|set_title", "main", true, false}),
    [](const ::testing::TestParamInfo<GrantCase>& info) { return std::to_string(info.index); });

TEST(GrantTable, HoldsTheFixedKeys) {
  const GrantTable table = GrantTable::granted();
  // The exact count makes any added or dropped grant fail here, so a change to the table has to be
  // deliberate.
  EXPECT_EQ(table.size(), 131u);
  EXPECT_TRUE(table.has_key("plugin:fs|scope-app-recursive"));
}

TEST(GrantTable, RefusalNamesTheCommand) {
  const auto refused = GrantTable::granted().check("plugin:window|close", CallOrigin{});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().display().find("plugin:window|close"), std::string::npos);
}

}  // namespace
}  // namespace tollbrook::shell
