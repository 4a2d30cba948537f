/*
 * Pins the URL text built from caller input at three levels: single bytes, one path segment, and a
 * whole path with its query. percent_encode escapes anything outside the unreserved set,
 * path_segment gives the same escaping but can refuse, and relayed_path keeps a path's own
 * structure and existing escapes. Query collects optional parameters and hands them out as one
 * suffix.
 */
#include "wrangler/api/url.hpp"

#include <gtest/gtest.h>

namespace tollbrook::wrangler::api {
namespace {

struct EncodingCase {
  std::string text;
  std::string encoded;
};

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  // Encoding works on bytes, so the two UTF-8 bytes of one accented letter give two escapes. A
  // percent sign is escaped as well, so encoding twice changes the text. The NUL case passes its
  // length, since a plain literal would end at the first byte.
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
  // Three dots have no special meaning in a path, and in "../x" the slash is escaped, so the
  // result stays one segment.
  EXPECT_EQ(*path_segment("...", "key"), "...");
  EXPECT_EQ(*path_segment("../x", "key"), "..%2Fx");
  EXPECT_EQ(*path_segment("fixture-db", "database"), "fixture-db");
}

TEST(RelayedPath, EncodesAsABrowserWouldAndRefusesWhatCouldLeaveTheRoute) {
  // An existing %20 is not escaped again, and dot segments after the question mark are query text
  // and may stay.
  const EncodingCase kept[] = {
      {"/", "/"},
      {"/items/a%20b?x=1&y=/../z", "/items/a%20b?x=1&y=/../z"},
      {"/a b/\xC3\xA9", "/a%20b/%C3%A9"},
      {"/.../x./.y", "/.../x./.y"},
      {"//twice", "//twice"},
  };
  for (const auto& c : kept) {
    auto path = relayed_path(c.text);
    ASSERT_TRUE(path.ok()) << c.text << ": " << path.error().display();
    EXPECT_EQ(*path, c.encoded);
  }
  // Dot segments are refused in escaped form too: "%2e%2E" means ".." once decoded.
  const std::string refused[] = {"",      "x",     "/../kv",  "/a/..",   "/./x",  "/%2e%2E/x",
                                 "/.%2e", "/a\\b", "/a#frag", "/a\r\nb", "/a\tb", "/\x7F"};
  for (const auto& text : refused) {
    auto path = relayed_path(text);
    ASSERT_FALSE(path.ok()) << text;
    EXPECT_TRUE(path.error().display().starts_with("Invalid value for path: ")) << text;
  }
}

// An absent value adds nothing, while an empty string still adds "prefix=". The first part present
// gets the question mark and later ones an ampersand.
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
