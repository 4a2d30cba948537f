#include "wrangler/api/url.hpp"

#include <gtest/gtest.h>

namespace tollbrook::wrangler::api {
namespace {

struct EncodingCase {
  std::string text;
  std::string encoded;
};

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  const EncodingCase cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a b/c.txt", "a%20b%2Fc.txt"},
      {"\xC3\xA9", "%C3%A9"},
      {"dir/key x", "dir%2Fkey%20x"},
      {"+&=?#%", "%2B%26%3D%3F%23%25"},
      {"photos/2024/", "photos%2F2024%2F"},
      {std::string("\x00\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

TEST(PathSegment, RefusesSegmentsAUrlParserWouldRewrite) {
  for (const std::string text : {"", ".", ".."}) {
    auto segment = path_segment(text, "bucket");
    ASSERT_FALSE(segment.ok()) << text;
    EXPECT_EQ(segment.error().display(),
              "Invalid value for bucket: cannot be empty, \".\" or \"..\" in a URL path");
  }
  EXPECT_EQ(*path_segment("...", "key"), "...");
  EXPECT_EQ(*path_segment("../x", "key"), "..%2Fx");
  EXPECT_EQ(*path_segment("fixture-db", "database"), "fixture-db");
}

TEST(Query, KeepsCallerOrderAndOnlyPresentParts) {
  Query none;
  none.text("prefix", std::nullopt);
  none.number("limit", std::nullopt);
  EXPECT_EQ(none.suffix(), "");

  Query empty_prefix;
  empty_prefix.text("prefix", std::string());
  EXPECT_EQ(empty_prefix.suffix(), "?prefix=");

  Query full;
  full.text("prefix", "p q");
  full.text("cursor", std::nullopt);
  full.text("delimiter", "/");
  full.number("limit", 100);
  EXPECT_EQ(full.suffix(), "?prefix=p%20q&delimiter=%2F&limit=100");
}

}  // namespace
}  // namespace tollbrook::wrangler::api
