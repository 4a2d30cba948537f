#include "utils/base64.hpp"

#include <array>
#include <cstdint>

namespace tollbrook::utils {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit group as its two output characters: one lookup per half of
// a 3-byte group.
constexpr std::array<std::uint16_t, 4096> make_pairs() {
  std::array<std::uint16_t, 4096> pairs{};
  for (unsigned i = 0; i < 4096; ++i) {
    const auto hi = static_cast<unsigned char>(kAlphabet[i >> 6]);
    const auto lo = static_cast<unsigned char>(kAlphabet[i & 63]);
    pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // memory order: hi, lo
  }
  return pairs;
}
constexpr auto kPairs = make_pairs();

inline void put_pair(char* out, unsigned index) {
  const std::uint16_t pair = kPairs[index];
  out[0] = static_cast<char>(pair & 0xFF);
  out[1] = static_cast<char>(pair >> 8);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  std::string out((whole + (rest != 0 ? 1 : 0)) * 4, '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < whole; ++i, in += 3, o += 4) {
    const unsigned group = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    put_pair(o, group >> 12);
    put_pair(o + 2, group & 0xFFF);
  }
  if (rest == 1) {
    const unsigned group = unsigned{in[0]} << 16;
    put_pair(o, group >> 12);
    o[2] = '=';
    o[3] = '=';
  } else if (rest == 2) {
    const unsigned group = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8);
    put_pair(o, group >> 12);
    o[2] = kAlphabet[(group >> 6) & 63];
    o[3] = '=';
  }
  return out;
}

}  // namespace tollbrook::utils
