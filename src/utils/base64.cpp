#include "utils/base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

static_assert(std::endian::native == std::endian::little, "the pairs are stored low byte first");

// One 3-byte group as its four characters, in a single store.
inline void put_group(char* out, unsigned group) {
  const std::uint32_t quad =
      std::uint32_t{kPairs[group >> 12]} | (std::uint32_t{kPairs[group & 0xFFF]} << 16);
  std::memcpy(out, &quad, 4);  // little-endian: the first pair lands first
}

#if defined(__x86_64__)
// Twelve bytes to sixteen characters per step with SSSE3 byte shuffles
// (W. Mula's method): several times the pace of the table, which matters
// for a megabyte preview. Reads sixteen bytes per step; the number of
// bytes encoded, a multiple of twelve.
__attribute__((target("ssse3"))) std::size_t encode_blocks(char* out, const unsigned char* in,
                                                           std::size_t size) {
  std::size_t done = 0;
  const __m128i order = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i shifts =
      _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  for (; done + 16 <= size; done += 12, out += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    v = _mm_shuffle_epi8(v, order);
    // The four 6-bit indices of each 3-byte group, one per byte.
    const __m128i high =
        _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low =
        _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i indices = _mm_or_si128(high, low);
    // Index to character: one offset per range, picked by a shuffle.
    __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i chars = _mm_add_epi8(_mm_shuffle_epi8(shifts, range), indices);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chars);
  }
  return done;
}

bool has_ssse3() {
  static const bool supported = __builtin_cpu_supports("ssse3");
  return supported;
}
#endif

// Encodes whole groups of `in` into `out` (4 characters per 3 bytes) and
// the tail with padding; `out` has room for base64_length(size).
void encode_into(char* out, const unsigned char* in, std::size_t size) {
#if defined(__x86_64__)
  if (has_ssse3()) {
    const std::size_t done = encode_blocks(out, in, size);
    in += done;
    out += done / 3 * 4;
    size -= done;
  }
#endif
  const std::size_t whole = size / 3;
  const std::size_t rest = size % 3;
  std::size_t i = 0;
  // Two groups per step from one 8-byte load, while 8 bytes can be read.
  for (; i + 2 < whole; i += 2, in += 6, out += 8) {
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    word = __builtin_bswap64(word);  // the first byte on top
    const std::uint64_t eight = std::uint64_t{kPairs[(word >> 52) & 0xFFF]} |
                                (std::uint64_t{kPairs[(word >> 40) & 0xFFF]} << 16) |
                                (std::uint64_t{kPairs[(word >> 28) & 0xFFF]} << 32) |
                                (std::uint64_t{kPairs[(word >> 16) & 0xFFF]} << 48);
    std::memcpy(out, &eight, 8);
  }
  for (; i < whole; ++i, in += 3, out += 4)
    put_group(out, (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2]);
  if (rest == 1) {
    const unsigned group = unsigned{in[0]} << 16;
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (rest == 2) {
    const unsigned group = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = kAlphabet[(group >> 6) & 63];
    out[3] = '=';
  }
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

void base64_append(std::string& out, std::string_view bytes) {
  // Chunks through a small buffer: the output is written once, never
  // zero-filled first.
  constexpr std::size_t kChunk = 3 * 1024;
  char buffer[kChunk / 3 * 4];
  out.reserve(out.size() + base64_length(bytes.size()));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t done = 0; done < bytes.size(); done += kChunk) {
    const std::size_t size = std::min(kChunk, bytes.size() - done);
    encode_into(buffer, in + done, size);
    out.append(buffer, base64_length(size));
  }
}

}  // namespace tollbrook::utils
