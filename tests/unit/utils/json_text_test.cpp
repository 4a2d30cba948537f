/*
 * Holds the UTF-8 check and the JSON string escaper to the results of plain byte-by-byte versions.
 * One shared table supplies the texts, from hand-picked malformed sequences to generated runs and
 * random bytes. A further comparison, against dump_json, takes just the well-formed texts, and the
 * last test repeats the checks on a text of about a megabyte.
 */
#include "utils/json_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tollbrook::utils {
namespace {

// The byte-by-byte versions the fast ones replaced, kept here as the
// reference their output must match.
namespace reference {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would pass U+10FFFF,
    // so these leads, like a lone continuation byte, reach the final else.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte. For "abc\xE2\x82", i is 3, extra 2 and n
    // 5, so the text ends too early and the loop below must not run.
    if (i + static_cast<std::size_t>(extra) >= n)
      return false;
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs this many bytes. E0 9F BF has proper continuation bytes
    // but decodes to 0x7FF, below 0x800, so it is overlong and refused.
    const std::uint32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string json_string(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up don't turn negative and pass the c < 0x20 test; they are
  // copied unchanged, even where the UTF-8 is malformed.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace reference

std::string escaped(std::string_view text) {
  std::string out = "prefix:";
  // Appending after seven known characters, then dropping them, also shows that the call doesn't
  // start the string afresh.
  append_json_string(out, text);
  return out.substr(7);
}

const std::vector<std::string>& table() {
  static const std::vector<std::string> cases = [] {
    std::vector<std::string> c = {
        "",
        "plain",
        std::string("\0", 1),
        "\x01\x02\x1F\x7F",
        "\b\f\n\r\t",
        "say \"hi\"",
        "back\\slash\\",
        "\\\"",
        "\xE2\x80\xA8 and \xE2\x80\xA9",  // U+2028 and U+2029 stay as they are
        "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF",  // U+10FFFF
        "\xEF\xBF\xBD",      // U+FFFD
        // invalid: lone continuation, bad leads, overlong forms
        "\x80",
        "a\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x80\x80",
        "\xE0\x9F\xBF",
        "\xF0\x80\x80\x80",
        "\xF0\x8F\xBF\xBF",
        // surrogates and past U+10FFFF
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xED\xA0\x80\xED\xB0\x80",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\xFF",
        "\xFE\xFF",
        // sequences cut off at the end
        "\xC3",
        "abc\xE2\x82",
        "abc\xF0\x9F\x98",
        "\xE2\x28\xA1",
        "\xF0\x28\x8C\x28",
    };
    // A character to escape, and a broken sequence, at every offset of runs
    // long enough to cross 8-, 16-, 32- and 64-byte boundaries.
    const std::vector<std::string> inserts = {
        "\"",       "\\",          "\n",           std::string("\0", 1),
        "\x1F",     "\xC3\xA9",    "\xE2\x80\xA8", "\xF0\x9F\x98\x80",
        "\xC3",     "\xE2\x82",    "\xF0\x9F\x98", "\x80",
        "\xC0\xAF", "\xED\xA0\x80"};
    for (const std::size_t length : {7u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 130u}) {
      const std::string run(length, 'x');
      for (const auto& insert : inserts) {
        // The offset runs up to length itself, so the insert also ends the text. A lone \xC3 there
        // is cut off, while further in it is followed by an x, which is no continuation byte.
        for (std::size_t at = 0; at <= length; ++at)
          c.push_back(run.substr(0, at) + insert + run.substr(at));
        c.push_back(run + insert);  // last, maybe cut off
      }
    }
    // Every byte value next to plain text, and some random texts.
    for (int b = 0; b < 256; ++b)
      c.push_back(std::string(19, 'y') + static_cast<char>(b) + std::string(13, 'z'));
    std::mt19937 random(11);
    // Drawn byte by byte, so multi-byte characters can come out whole, split or in the wrong
    // order.
    const std::string alphabet = "ab\"\\\n\x01\x7F\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\xFF\xED";
    for (int i = 0; i < 500; ++i) {
      std::string text;
      const int length = static_cast<int>(random() % 200);
      for (int k = 0; k < length; ++k)
        text += alphabet[random() % alphabet.size()];
      c.push_back(text);
    }
    return c;
  }();
  return cases;
}

TEST(JsonText, ValidatesUtf8AsTheReferenceDoes) {
  for (const auto& text : table())
    EXPECT_EQ(is_utf8(text), reference::is_utf8(text)) << reference::json_string(text);
}

TEST(JsonText, EscapesAsTheReferenceDoes) {
  for (const auto& text : table())
    ASSERT_EQ(escaped(text), reference::json_string(text)) << reference::json_string(text);
}

// The reference picks the well-formed rows, so a wrong answer from is_utf8 can't change which
// texts are compared.
TEST(JsonText, EscapesAsDumpJsonWritesWellFormedText) {
  for (const auto& text : table()) {
    if (reference::is_utf8(text))
      ASSERT_EQ(escaped(text), dump_json(nlohmann::json(text))) << reference::json_string(text);
  }
}

TEST(JsonText, LongTextsKeepEveryByte) {
  // A megabyte-sized preview: a long plain run, then many short ones.
  std::string text(1 << 20, 'x');
  // The step is odd, so i alternates between even and odd: 1000 gets a quote, 1061 a newline, with
  // 60 plain characters between them.
  for (std::size_t i = 1000; i < text.size(); i += 61)
    text[i] = i % 2 ? '\n' : '"';
  text.append("\xC3\xA9");
  EXPECT_TRUE(is_utf8(text));
  EXPECT_EQ(escaped(text), reference::json_string(text));
  text.back() = 'x';  // the last sequence broken at the very end
  EXPECT_FALSE(is_utf8(text));
}

}  // namespace
}  // namespace tollbrook::utils
