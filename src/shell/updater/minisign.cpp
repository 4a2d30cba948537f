/*
 * Reads minisign key and signature files and checks Ed25519 signatures over a package. Both
 * parsers bring their input to plain file text, split it into lines, decode the Base64 lines and
 * cut the bytes into fixed-size fields, which verify_minisign then works on. libsodium has to be
 * initialised before use, so the parsers and the check each call sodium_init; repeated calls are
 * allowed.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tollbrook::shell {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
    text.remove_prefix(1);
  return text;
}

// The text is longer than the bytes it encodes, so a buffer of its size is enough until `length`
// cuts it down. Line breaks inside are ignored; as no end pointer is passed, other characters that
// do not decode make the call fail.
std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  text = trim(text);
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them; the parsers keep it in `file`. Blank lines
// are kept, so positions stay true, but a line break at the very end adds no extra line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The settings carry the whole file Base64-encoded; accept the plain file too.
std::string file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with("untrusted comment:"))
    return std::string(text);
  if (auto decoded = base64(text)) {
    std::string plain(decoded->begin(), decoded->end());
    if (plain.starts_with("untrusted comment:"))
      return plain;
  }
  // A bare key line ends up here: it decodes, but not to a comment line, and the key parser takes
  // it as it stands.
  return std::string(text);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (sodium_init() < 0)
    return TollError::custom("libsodium could not start");
  const std::string file = file_text(text);
  const auto all = lines(file);
  std::string_view key_line;
  for (std::string_view line : all) {
    if (!line.empty() && !line.starts_with("untrusted comment:")) {
      key_line = line;
      break;
    }
  }
  const auto raw = base64(key_line);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return TollError::custom("the updater public key is not a minisign Ed25519 key");
  }
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (sodium_init() < 0)
    return TollError::custom("libsodium could not start");
  const std::string file = file_text(text);
  const auto all = lines(file);
  // Lines count by position: untrusted comment, signature, trusted comment, global signature.
  // Further lines are ignored.
  if (all.size() < 4 || !all[0].starts_with("untrusted comment:") ||
      !all[2].starts_with("trusted comment: ")) {
    return TollError::custom("the update signature is not a minisign signature");
  }
  const auto raw = base64(all[1]);
  const auto global = base64(all[3]);
  // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return TollError::custom("the update signature is not a minisign signature");
  }
  MinisignSignature sig;
  const std::string_view alg(reinterpret_cast<const char*>(raw->data()), 2);
  if (alg == "ED") {
    sig.prehashed = true;
  } else if (alg != "Ed") {
    return TollError::custom("the update signature uses an unknown algorithm");
  }
  std::copy(raw->begin() + 2, raw->begin() + 10, sig.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), sig.signature.begin());
  sig.trusted_comment = std::string(all[2].substr(std::string_view("trusted comment: ").size()));
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data) {
  if (sodium_init() < 0)
    return TollError::custom("libsodium could not start");
  // Checked first, so that a signature by another key gets a message of its own.
  if (signature.key_id != key.key_id) {
    return TollError::custom("the update was signed with another key (key id mismatch)");
  }
  // Declared outside the branch because `message` may point into it until the check below is done.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const std::uint8_t* message = data.data();
  std::size_t message_size = data.size();
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size,
                                  key.key.data()) != 0) {
    return TollError::custom("the update signature does not match the package");
  }
  // The global signature covers the 64 signature bytes followed by the comment without its
  // "trusted comment: " prefix, which ties the comment to this one signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return TollError::custom("the update signature's trusted comment was altered");
  }
  return ok_status();
}

}  // namespace tollbrook::shell
