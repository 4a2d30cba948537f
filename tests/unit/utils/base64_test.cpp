/*
 * Checks base64 encoding in two ways: a fixed table covers padding, NUL and high bytes, and a
 * sweep over many lengths compares the result with libsodium's. The sweep also runs the appending
 * form on a string that already holds text, which must stay in front.
 */
#include "utils/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>
#include <vector>

namespace tollbrook::utils {
namespace {

TEST(Base64Encode, KnownVectors) {
  struct Case {
    // A std::string, not a char pointer, so that an input can hold NUL bytes: std::string("\0", 1)
    // is one byte long and encodes to "AA==".
    std::string bytes;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0", 1), "AA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xFF", "/w=="},
      {"\xFB\xFF", "+/8="},
      {"\xFF\xFF\xFF", "////"},
      {"\x89PNG\r\n\x1A\n", "iVBORw0KGgo="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base64_encode(c.bytes), c.encoded) << c.encoded;
}

// Every tail length and every byte value, against libsodium's encoder.
TEST(Base64Encode, MatchesTheReferenceEncoder) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < 1030; ++length)
    lengths.push_back(length);
  // Around the encoder's inner chunk of 3,072 bytes, and a megabyte.
  for (std::size_t length = 3060; length < 3090; ++length)
    lengths.push_back(length);
  for (std::size_t length : {6143, 6144, 6145, (1 << 20) + 1})
    lengths.push_back(length);
  for (std::size_t length : lengths) {
    // The buffer only grows, so shorter inputs are prefixes of it; from length 256 on an input
    // holds each byte value at least once.
    while (bytes.size() < length)
      bytes += static_cast<char>(random());
    const std::string_view input(bytes.data(), length);
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The macro's length counts the NUL: for one input byte it is 5, four characters and the end.
    std::string expected(sodium_base64_ENCODED_LEN(length, variant), '\0');
    sodium_bin2base64(expected.data(), expected.size(),
                      reinterpret_cast<const unsigned char*>(input.data()), length, variant);
    expected.pop_back();  // the terminating NUL
    ASSERT_EQ(base64_encode(input), expected) << "length " << length;
    std::string appended = "\"";
    base64_append(appended, input);
    ASSERT_EQ(appended, "\"" + expected) << "length " << length;
  }
}

}  // namespace
}  // namespace tollbrook::utils
