// The V8 value decoder: values that Node's v8.serialize wrote (fixtures made
// by fixtures/make_v8_fixtures.mjs), the format's corner cases, and damaged
// inputs, each of which must end in an error, never a crash or a wrong value.

#include "durable_objects/v8_value.hpp"
#include "support/test_files.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace tollbrook::durable_objects::v8 {
namespace {

// Turns pairs of hex digits into bytes, so "ff0f" gives 0xFF, 0x0F. The i + 1 bound leaves out an
// unpaired last digit, and std::stoi throws on a pair that does not start with a number.
std::vector<std::uint8_t> unhex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The whole-value decode; its to_json text or "error".
std::string decoded_json(const std::vector<std::uint8_t>& bytes) {
  auto decoded = decode_value(bytes);
  return decoded.value ? decoded.value->to_json() : "error";
}

// One item read from the start, as the lenient reader gives it.
std::optional<V8Value> item(std::vector<std::uint8_t> bytes, std::size_t* end = nullptr) {
  // Reading starts at offset 0 with no 0xFF 0x0F header skipped, so callers pass bare items. The
  // parser moves pos forward, which lets a test see where reading stopped.
  std::size_t pos = 0;
  auto value = parse_v8_value(bytes, pos);
  if (end != nullptr)
    *end = pos;
  return value;
}

TEST(V8Decoder, MatchesWhatNodeSerialized) {
  const auto path = std::filesystem::path(TOLLBROOK_SOURCE_DIR) /
                    "tests/unit/durable_objects/fixtures/v8_cases.json";
  const auto cases = nlohmann::json::parse(testing::read_file(path));
  // An empty or shortened fixture file would let the loop below pass while checking little or
  // nothing, so the size is asserted first.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    EXPECT_EQ(decoded_json(unhex(c["hex"])), c["expected"].get<std::string>())
        << c["name"].get<std::string>();
  }
}

TEST(V8Decoder, RendersByHand) {
  // These bytes carry no header because they go through item(). Both renderings are listed since
  // they differ: JSON keeps every element, while the preview shortens long containers and leaves
  // object keys unquoted.
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* json;
    const char* preview;
  };
  // Signed integers are zigzag coded: an even n means n/2 and an odd n means -(n+1)/2, so 3 reads
  // as -2 and 14 as 7. In the uint32 row four 0xFF bytes give 28 one bits and 0x0F the last four,
  // hence 4294967295. The sparse row has length 3 but holds only index 2, and its holes are
  // dropped. Five array elements are previewed whole, while seven show three and a count of four.
  // Escaping belongs to the JSON form alone.
  const std::vector<Case> cases = {
      {"zigzag", {'I', 3}, "-2", "-2"},
      {"uint32", {'U', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "4294967295", "4294967295"},
      {"object", {'o', '"', 1, 'a', 'I', 2, '{', 1}, "{\"a\":1}", "{a: 1}"},
      {"object with array",
       {'o', '"', 1, 'a', 'A', 2, 'I', 2, 'I', 4, '$', 0, 2, '"', 1, 'b', 'I', 6, '{', 2},
       "{\"a\":[1,2],\"b\":3}",
       "{a: [1, 2], b: 3}"},
      {"sparse, only index 2", {'a', 3, 'I', 4, 'I', 14, '@', 1, 3}, "[7]", "[7]"},
      {"two-byte hi", {'c', 4, 'h', 0, 'i', 0}, "\"hi\"", "\"hi\""},
      {"latin-1", {'"', 2, 0xE9, 0xFF}, "\"\xC3\xA9\xC3\xBF\"", "\"\xC3\xA9\xC3\xBF\""},
      {"padding before a two-byte string", {0, 0, 'c', 2, 'x', 0}, "\"x\"", "\"x\""},
      {"escapes", {'"', 5, 'a', '\\', 'b', '"', 'c'}, "\"a\\\\b\\\"c\"", "\"a\\b\"c\""},
      {"date 0",
       {'D', 0, 0, 0, 0, 0, 0, 0, 0},
       "\"1970-01-01T00:00:00.000Z\"",
       "1970-01-01 00:00:00"},
      {"date -1500",
       {'D', 0, 0, 0, 0, 0, 0x70, 0x97, 0xC0},
       "\"1969-12-31T23:59:59.000Z\"",
       "1969-12-31 23:59:59"},
      {"seven elements",
       {'A', 7, 'I', 2, 'I', 4, 'I', 6, 'I', 8, 'I', 10, 'I', 12, 'I', 14, '$', 0, 7},
       "[1,2,3,4,5,6,7]",
       "[1, 2, 3, ... +4 more]"},
      {"five elements",
       {'A', 5, 'I', 2, 'I', 4, 'I', 6, 'I', 8, 'I', 10, '$', 0, 5},
       "[1,2,3,4,5]",
       "[1, 2, 3, 4, 5]"},
      {"five entries",
       {'o', '"', 1,   'a', 'I', 2,   '"', 1,   'b', 'I', 4,   '"', 1,   'c',
        'I', 6,   '"', 1,   'd', 'I', 8,   '"', 1,   'e', 'I', 10,  '{', 5},
       "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5}",
       "{a: 1, b: 2... +3 more}"},
      {"integer key", {'o', 'I', 14, 'T', '{', 1}, "{\"7\":true}", "{7: true}"},
  };
  for (const auto& c : cases) {
    auto value = item(c.bytes);
    // The value is dereferenced right after this, so a failed read has to end the test here
    // instead of going on to the next line.
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(value->to_json(), c.json) << c.name;
    EXPECT_EQ(value->to_preview(), c.preview) << c.name;
  }
}

TEST(V8Decoder, NumbersInPlainDecimal) {
  EXPECT_EQ(plain_decimal(3), "3");
  EXPECT_EQ(plain_decimal(-0.0), "-0");
  EXPECT_EQ(plain_decimal(0.5), "0.5");
  EXPECT_EQ(plain_decimal(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(plain_decimal(1e-7), "0.0000001");
  // 2^60 is exactly 1152921504606846976. The expected text holds just the digits needed to read
  // the same double back, 1152921504606847, padded with zeros to full length.
  EXPECT_EQ(plain_decimal(std::ldexp(1.0, 60)), "1152921504606847000");
  // NaN and the infinities have no JSON spelling, so to_json writes the bare word here and its
  // result is not always parseable JSON.
  EXPECT_EQ(V8Value(std::nan("")).to_json(), "NaN");
  EXPECT_EQ(V8Value(-HUGE_VAL).to_preview(), "-Infinity");
  // 8.64e15 ms is the largest time a JavaScript Date can hold. The expected text gives the raw
  // milliseconds instead of a calendar date.
  EXPECT_EQ(V8Value(V8Value::Date{8.64e15}).to_json(), "\"Date(8640000000000000)\"");
}

TEST(V8Decoder, StringPreviewsCutOnCharacterBoundaries) {
  EXPECT_EQ(V8Value(std::string(100, 'a')).to_preview(), "\"" + std::string(100, 'a') + "\"");
  EXPECT_EQ(V8Value(std::string(101, 'a')).to_preview(), "\"" + std::string(100, 'a') + "...\"");
  // The limit is 100 bytes, not characters. This string has 101, and a cut at 100 would split the
  // two-byte character, so the cut moves back to 99.
  EXPECT_EQ(V8Value(std::string(99, 'a') + "\xC3\xA9").to_preview(),
            "\"" + std::string(99, 'a') + "...\"");
}

TEST(V8Decoder, Varints) {
  // Each varint byte carries seven bits, lowest group first. Nine 0x80 bytes add nothing but fill
  // bits 0 to 62, so the 0x01 in the tenth lands on bit 63.
  std::vector<std::uint8_t> ten(9, 0x80);
  ten.push_back(0x01);
  auto v = decode_varint(ten, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, std::uint64_t{1} << 63);
  EXPECT_EQ(v->second, 10u);
  // 0x81 sets the continuation bit on the tenth byte, asking for an eleventh that does not exist.
  ten.back() = 0x81;
  EXPECT_FALSE(decode_varint(ten, 0));
  const std::vector<std::uint8_t> cut = {0x80, 0x80};
  EXPECT_FALSE(decode_varint(cut, 0));
  // Offset 2 is the end of the data, so there is not even a first byte to read.
  EXPECT_FALSE(decode_varint(cut, 2));
}

// The lenient reader keeps what a container held; the whole-value decode
// refuses anything that was not read completely.
TEST(V8Decoder, ContainersKeepWhatTheyReadButTheValueFails) {
  // The length bytes 0x80 0x89 0x7A decode to 9 * 128 + 122 * 16384 = 2000000, yet only two
  // elements follow. The lenient reader must return those two whatever count was declared.
  const std::vector<std::uint8_t> short_array = {'A', 0x80, 0x89, 0x7A, 'I', 2, 'I', 4};
  auto partial = item(short_array);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->to_json(), "[1,2]");
  std::vector<std::uint8_t> whole = {0xFF, 0x0F};
  whole.insert(whole.end(), short_array.begin(), short_array.end());
  EXPECT_EQ(decoded_json(whole), "error");

  std::vector<std::uint8_t> object = {'o'};
  for (int i = 0; i < 150; ++i) {
    // The modulo keeps the key byte below 128, so it stays a one-byte varint and each entry takes
    // exactly three bytes. Keys run from 0 to 63 and then repeat.
    object.insert(object.end(), {'I', static_cast<std::uint8_t>(2 * i % 128), 'T'});
  }
  std::size_t end = 0;
  auto capped = item(object, &end);
  ASSERT_TRUE(capped);
  // Reading stops after 101 entries although 150 are present. Only 64 keys are distinct, so the
  // size also shows that duplicates are kept as separate entries.
  EXPECT_EQ(capped->get<V8Value::Object>()->size(), 101u);
  // One byte for the object tag plus 101 entries of three bytes gives 304: the position rests
  // right after the last entry kept.
  EXPECT_EQ(end, 1u + 101u * 3u);

  // 0x90 0x4E is a length of 10000, and 0xD0 0x0F is 2000, which zigzag turns into index 1000. The
  // reader stops at that far index and returns the array without the element.
  const std::vector<std::uint8_t> sparse_far = {'a', 0x90, 0x4E, 'I', 0xD0, 0x0F, 'T', '@', 0, 0};
  auto stopped = item(sparse_far);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->to_json(), "[]");
}

TEST(V8Decoder, DamagedInputsAreErrors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Nine 0xFF bytes and 0x01 encode 2^64 - 1. Adding such a length to the read position would wrap
  // round to a small number, so this row fails if the bounds check is written as a sum.
  std::vector<std::uint8_t> near_2_64 = {0xFF, 0x0F, '"'};
  near_2_64.insert(near_2_64.end(), 9, 0xFF);
  near_2_64.insert(near_2_64.end(), {0x01, 'a'});
  // 200 nested arrays go past the 128-level limit long before the innermost item, so the depth
  // message must come first although no array is closed either.
  std::vector<std::uint8_t> deep = {0xFF, 0x0F};
  for (int i = 0; i < 200; ++i)
    deep.insert(deep.end(), {'A', 1});
  deep.push_back('_');
  const std::vector<Case> cases = {
      {"empty after header", {0xFF, 0x0F}, "not a V8 serialized value"},
      {"no marker", {0x0F, 0x0F, 'T'}, "not a V8 serialized value"},
      {"truncated double", {0xFF, 0x0F, 'N', 0, 0, 0}, "number cut off by the end of data"},
      {"truncated varint", {0xFF, 0x0F, 'I', 0x80}, "unreadable integer"},
      {"over-long string", {0xFF, 0x0F, '"', 5, 'a', 'b'}, "one-byte string declares 5 bytes"},
      {"length near 2^64", near_2_64, "one-byte string declares"},
      {"bad tag", {0xFF, 0x0F, 'z'}, "unsupported tag 0x7a"},
      {"only padding", {0xFF, 0x0F, 0, 0, 0}, "unexpected end of data"},
      {"lone surrogate", {0xFF, 0x0F, 'c', 2, 0x00, 0xD8}, "lone surrogate"},
      {"bad UTF-8", {0xFF, 0x0F, 'S', 1, 0xC3}, "not valid UTF-8"},
      {"unclosed object", {0xFF, 0x0F, 'o', '"', 1, 'a', 'T'}, "object is not closed"},
      {"too deep", deep, "nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_value(c.bytes);
    EXPECT_FALSE(decoded.value) << c.name;
    // Messages are matched as substrings, so a row can leave out the variable part, such as the
    // huge length in "one-byte string declares".
    EXPECT_NE(decoded.error.message.find(c.message), std::string::npos)
        << c.name << ": " << decoded.error.display();
  }
}

// A value whose reading stopped inside a container is no value, but what was
// read up to the failure is kept apart for display: a prefix of the value,
// never items read past the failure.
TEST(V8Decoder, ValuesReadInPartKeepThePrefix) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* partial;  // nullptr: nothing was read
    const char* message;
  };
  // In the first row the key "tags" has been read when its value fails, so the key is dropped with
  // it. In the nested row the inner object keeps "a" and the outer array ends there: the later
  // 'I', 4 must not show up as a second element. A Map at the top leaves no partial at all,
  // because no readable container had been opened.
  const std::vector<Case> cases = {
      {"object holding a Set",
       {0xFF, 0x0F, 'o',  '"', 5,   'o',  'w', 'n', 'e', 'r', '"', 4,   'c',
        'a',  'f',  0xE9, '"', 5,   'c',  'o', 'u', 'n', 't', 'I', 2,   '"',
        4,    't',  'a',  'g', 's', '\'', '"', 1,   'a', ',', 1,   '{', 3},
       "{\"owner\":\"caf\xC3\xA9\",\"count\":1}",
       "unsupported tag 0x27"},
      {"Map inside an array",
       {0xFF, 0x0F, 'A', 3, 'I', 2, ';', '"', 1, 'k', 'I', 4, ':', 2, 'I', 6, '$', 0, 3},
       "[1]",
       "unsupported tag 0x3b"},
      // The Set's own items must not be read as the array's next element.
      {"cut inside a nested object",
       {0xFF, 0x0F, 'A', 2,   'o', '"', 1,   'a', 'I', 2, '"', 1, 's',
        '\'', '"',  1,   'x', ',', 1,   '{', 2,   'I', 4, '$', 0, 2},
       "[{\"a\":1}]",
       "unsupported tag 0x27"},
      {"unclosed object",
       {0xFF, 0x0F, 'o', '"', 1, 'a', 'T'},
       "{\"a\":true}",
       "object is not closed"},
      {"unclosed array",
       {0xFF, 0x0F, 'A', 2, 'I', 2, 'I', 4},
       "[1,2]",
       "dense array is not closed"},
      {"cut value of a sparse array",
       {0xFF, 0x0F, 'a', 3, 'I', 0, 'T', 'I', 2, 'z'},
       "[true]",
       "unsupported tag 0x7a"},
      {"Map at the top",
       {0xFF, 0x0F, ';', '"', 1, 'k', 'I', 2, ':', 2},
       nullptr,
       "unsupported tag 0x3b"},
      {"cut string at the top", {0xFF, 0x0F, '"', 5, 'a'}, nullptr, "declares 5 bytes"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_value(c.bytes);
    EXPECT_FALSE(decoded.value) << c.name;
    // An absent partial becomes the word "none", so rows with and without one share a single
    // string comparison.
    const std::string partial = decoded.partial ? decoded.partial->to_json() : "none";
    EXPECT_EQ(partial, c.partial == nullptr ? "none" : c.partial) << c.name;
    EXPECT_NE(decoded.error.message.find(c.message), std::string::npos)
        << c.name << ": " << decoded.error.display();
  }
  // A value that was read completely must not fill partial as well.
  EXPECT_FALSE(decode_value(std::vector<std::uint8_t>{0xFF, 0x0F, 'T'}).partial);
}

TEST(V8Decoder, DepthLimitAllowsExactly128Levels) {
  // Every array is closed with '$', 0, 1 (no extra properties, length 1), so depth is the only
  // thing that can make the 129-level input fail.
  auto nested = [](int levels) {
    std::vector<std::uint8_t> bytes = {0xFF, 0x0F};
    for (int i = 0; i < levels; ++i)
      bytes.insert(bytes.end(), {'A', 1});
    bytes.push_back('T');
    for (int i = 0; i < levels; ++i)
      bytes.insert(bytes.end(), {'$', 0, 1});
    return bytes;
  };
  EXPECT_NE(decoded_json(nested(128)), "error");
  EXPECT_EQ(decoded_json(nested(129)), "error");
}

}  // namespace
}  // namespace tollbrook::durable_objects::v8
