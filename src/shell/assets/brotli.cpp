/*
 * Unpacks a complete Brotli stream held in memory, one fixed buffer at a time, into a growing
 * string. Only a stream that ends exactly where the input ends succeeds; the decoder is freed on
 * every return.
 */
#include "shell/assets/brotli.hpp"

#include <brotli/decode.h>

#include <memory>

namespace tollbrook::shell {

Result<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder)
    return TollError::custom("Brotli decoder could not be created");
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  char buffer[64 * 1024];
  while (true) {
    std::size_t available_out = sizeof(buffer);
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is examined, because the last piece arrives together with the
    // success code. An output of 150000 bytes can come as 65536, 65536 and 18928.
    out.append(buffer, sizeof(buffer) - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0)
        return TollError::custom("Brotli stream has trailing bytes");
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
      continue;
    // All input was handed over at the start, so a decoder asking for more means the stream stops
    // early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      return TollError::custom("Brotli stream is truncated");
    }
    return TollError::custom(std::string("Brotli stream is corrupt: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

}  // namespace tollbrook::shell
