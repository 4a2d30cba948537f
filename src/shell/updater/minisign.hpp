#pragma once

// Minisign (Ed25519) signatures of update packages, checked with libsodium.

#include "utils/error.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tollbrook::shell {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Either the text of a minisign key (or signature) file, or that text Base64-encoded.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Refuses a signature made by another key, a bad signature over the data, and
// a trusted comment that was altered.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

}  // namespace tollbrook::shell
