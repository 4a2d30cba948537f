// Reading throughput over a corpus that bench/v8_decoder_vs_node.mjs wrote
// with Node's v8.serialize, checking every rendering against Node's reading.
// Each round decodes every value and writes its JSON text, as the inspector
// does; the median round is printed.
// Usage: bench_v8_decoder --corpus=FILE (the script passes it; alone it only
// says so).

#include "durable_objects/v8_value.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace v8 = tollbrook::durable_objects::v8;

int main(int argc, char** argv) {
  std::string corpus;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--corpus="))
      corpus = arg.substr(9);
  }
  if (corpus.empty()) {
    std::puts("bench_v8_decoder: run through bench/v8_decoder_vs_node.mjs (needs --corpus=FILE)");
    return 0;
  }
  std::ifstream in(corpus, std::ios::binary);
  // The whole corpus stays in memory for the run: each item's expected text is a view into this
  // string, so it must outlive the items and stay unchanged.
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  struct Item {
    v8::Bytes bytes;
    std::string_view expected;
  };
  std::vector<Item> items;
  std::size_t pos = 0, total = 0;
  // Reads a little-endian length and moves pos past it: bytes 2C 01 00 00 give 0x2C + (0x01 << 8)
  // = 300. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
  auto u32 = [&] {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
      v |= std::uint32_t{static_cast<unsigned char>(data[pos + k])} << (8 * k);
    pos += 4;
    return v;
  };
  // A record is a length, that many encoded bytes, a second length and the expected JSON, so 8
  // bytes is the smallest one.
  while (pos + 8 <= data.size()) {
    const auto n = u32();
    v8::Bytes bytes(reinterpret_cast<const std::uint8_t*>(data.data()) + pos, n);
    pos += n;
    const auto m = u32();
    items.push_back({bytes, std::string_view(data).substr(pos, m)});
    pos += m;
    total += n;
  }
  // The check runs before the timed rounds, so comparing costs them nothing. A refused value
  // renders as "error" and is a mismatch only if the corpus expects other text.
  std::size_t mismatches = 0, refused = 0;
  for (const auto& item : items) {
    auto decoded = v8::decode_value(item.bytes);
    const std::string got = decoded.value ? decoded.value->to_json() : "error";
    if (got != item.expected) {
      if (++mismatches <= 5)
        std::printf("  mismatch: expected %.80s got %.80s\n", std::string(item.expected).c_str(),
                    got.c_str());
    }
    refused += decoded.value ? 0 : 1;
  }
  const int rounds = 15;
  // Summing the output sizes and printing the sum keeps the optimizer from dropping the decoding
  // as unused.
  std::size_t sink = 0;
  std::vector<double> per_round;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& item : items) {
      auto decoded = v8::decode_value(item.bytes);
      sink += decoded.value ? decoded.value->to_json().size() : 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only the encoded bytes count, not the expected JSON: 30,000,000 bytes in 0.2 s is 150 MB/s.
    per_round.push_back(static_cast<double>(total) / seconds / 1e6);
  }
  std::sort(per_round.begin(), per_round.end());
  std::printf(
      "C++ decode_value + to_json:      %8.1f MB/s  (median of %d rounds; %zu values, %zu bytes, "
      "%zu refused, %zu mismatches, sink %zu)\n",
      per_round[per_round.size() / 2], rounds, items.size(), total, refused, mismatches, sink);
  return mismatches == 0 ? 0 : 1;
}
