// The stored-value preview and the hexadecimal form an export carries.

#include "durable_objects/value_preview.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tollbrook::durable_objects {
namespace {

// Builds the string byte by byte, so zero bytes survive where a plain literal would end at the
// first one. Numbers and characters can be mixed in one list.
std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list)
    out += static_cast<char>(b);
  return out;
}

TEST(ValuePreview, ChoosesTextV8ScanOrBinary) {
  const std::string ascii99 = std::string(99, 'a');
  // The rows follow the order of fallbacks: readable text, a decoded V8 value, strings found by
  // scanning, a printable run, then hex. A run needs three printable bytes, so "ab" gives only the
  // size. In the row whose string declares nine bytes, the tag 0x22 is itself a printable quote
  // and therefore opens the run. Hex shows at most 16 bytes, so 40 zeros become 32 digits. The
  // ending \xE2\x80\xA6 is an ellipsis marking a value read in part.
  const struct {
    const char* name;
    std::string value;
    std::string preview;
  } cases[] = {
      {"empty", "", "(empty)"},
      {"text with line feed", "hi\n", "hi\n"},
      {"100 bytes", std::string(100, 'x'), std::string(100, 'x')},
      {"101 bytes", std::string(101, 'x'), std::string(100, 'x') + "..."},
      {"cut before a two-byte character", ascii99 + "\xC3\xA9", ascii99 + "..."},
      {"bell is binary", "a\x07", "(binary) 6107..."},
      {"C1 control is binary", "\xC2\x85", "(binary) c285..."},
      {"v8 string", bytes({0xFF, 0x0F, 0x22, 0x03, 'a', 'b', 'c'}), "\"abc\""},
      {"unknown tag, scan finds hi", bytes({0xFF, 0x0F, 0x7A, 0x22, 0x02, 'h', 'i'}), "[\"hi\"]"},
      {"scan escapes", bytes({0xFF, 0x0F, 0x7A, 0x22, 0x05, 'a', '\\', 'b', '"', 'c'}),
       "[\"a\\\\b\\\"c\"]"},
      {"two printable bytes", bytes({0xFF, 0x0F, 0x01, 'a', 'b', 0x02}),
       "(v8 serialized, 6 bytes)"},
      {"three printable bytes", bytes({0xFF, 0x0F, 0x01, 'a', 'b', 'c'}), "(v8) abc"},
      {"string tag past the end", bytes({0xFF, 0x0F, 0x01, 0x22, 0x09, 'a', 'b', 'c'}),
       "(v8) \"abc"},
      {"just the header", bytes({0xFF, 0x0F}), "(binary) ff0f..."},
      {"zeros", std::string(40, '\0'), "(binary) " + std::string(32, '0') + "..."},
      // A Map is outside what the decoder reads: its strings are still found.
      {"map", bytes({0xFF, 0x0F, ';', '"', 1, 'k', 'I', 2, ':', 2}), "[\"k\"]"},
      // Inside a container it ends the reading: what was read, marked as cut.
      {"object holding a Set",
       bytes(
           {0xFF, 0x0F, 'o', '"', 1, 'a', 'I', 2, '"', 1, 't', '\'', '"', 1, 'x', ',', 1, '{', 2}),
       "{\"a\":1}\xE2\x80\xA6"},
      {"unclosed array", bytes({0xFF, 0x0F, 'A', 2, 'I', 2, 'I', 4}), "[1,2]\xE2\x80\xA6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_value_preview(c.value), c.preview) << c.name;
}

TEST(ValuePreview, HexBothWays) {
  EXPECT_EQ(to_hex(bytes({0x00, 0xAB, 0x0F})), "00ab0f");
  // Both letter cases are accepted on input, while to_hex writes lower case.
  EXPECT_EQ(std::get<kHexBytes>(from_hex("0A0b")), bytes({0x0A, 0x0B}));
  EXPECT_EQ(std::get<kHexBytes>(from_hex("")), "");
  EXPECT_EQ(std::get<kHexError>(from_hex("abc")), "Odd number of digits");
  EXPECT_EQ(std::get<kHexError>(from_hex("zz")), "Invalid character 'z' at position 0");
  // The position counts digits from zero, not byte pairs, so the second digit of the first byte is
  // 1.
  EXPECT_EQ(std::get<kHexError>(from_hex("0g")), "Invalid character 'g' at position 1");
}

}  // namespace
}  // namespace tollbrook::durable_objects
