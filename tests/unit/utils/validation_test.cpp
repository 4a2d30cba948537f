/*
 * Feeds validate_table_name a list of names and compares each outcome with the exact message
 * expected. An empty expected error means the name must be accepted; otherwise the result must
 * fail and its whole display text must match, including the "table" label given by the caller.
 */
#include "utils/validation.hpp"

#include <gtest/gtest.h>

namespace tollbrook::utils::validation {
namespace {

TEST(ValidateTableName, Boundaries) {
  const std::string two_byte = "\xC3\xA9";  // é
  // Seventy characters of two bytes each make 140 bytes, so this name shows that the limit of 128
  // counts bytes. Counted as characters, 70 would fit, and the name would be refused for its
  // letters instead.
  std::string seventy_two_byte;
  for (int i = 0; i < 70; ++i)
    seventy_two_byte += two_byte;
  struct Case {
    std::string name;
    std::string error;  // empty: accepted
  } cases[] = {
      {"users", ""},
      {"main.users", ""},
      {"1..", ""},
      {std::string(128, 'a'), ""},
      {"", "Invalid value for table: Table name cannot be empty"},
      {std::string(129, 'a'), "Invalid value for table: Table name cannot exceed 128 characters"},
      // 140 bytes of non-ASCII: the length rule comes first.
      {seventy_two_byte, "Invalid value for table: Table name cannot exceed 128 characters"},
      {"user-data",
       "Invalid value for table: Table name can only contain letters, numbers, underscores, and "
       "dots"},
      {"caf" + two_byte,
       "Invalid value for table: Table name can only contain letters, numbers, underscores, and "
       "dots"},
      {"x; DROP TABLE y",
       "Invalid value for table: Table name can only contain letters, numbers, underscores, and "
       "dots"},
  };
  for (const auto& c : cases) {
    const auto result = validate_table_name(c.name, "table");
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().display(), c.error);
    }
  }
}

}  // namespace
}  // namespace tollbrook::utils::validation
