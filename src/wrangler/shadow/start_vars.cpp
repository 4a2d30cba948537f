/*
 * Makes the values of one start, stores them as a JSON object in the wrapper folder and reads them
 * back later. Writing names its keys by hand, while reading goes through the field table in
 * shape_of, so a new member has to be added in both places. Both sides use the same name
 * constants, which keeps the keys equal.
 */
#include "wrangler/shadow/start_vars.hpp"

#include "utils/files.hpp"
#include "utils/json_text.hpp"
#include "utils/strict_json.hpp"
#include "wrangler/shadow/private_files.hpp"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <array>

namespace tollbrook::utils::schema {

// The strict JSON reader finds through this specialisation which key fills which member of
// StartVars.
template <>
const RecordShape& shape_of<wrangler::shadow::StartVars>() {
  using wrangler::shadow::StartVars;
  static const RecordShape shape = describe<StartVars>(
      "StartVars", {
                       field<&StartVars::secret>(wrangler::shadow::kSecretVar),
                       field<&StartVars::nonce>(wrangler::shadow::kHealthNonceVar),
                       field<&StartVars::origins>(wrangler::shadow::kUiOriginsVar),
                   });
  return shape;
}

}  // namespace tollbrook::utils::schema

namespace tollbrook::wrangler::shadow {
namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Returns 2 * count hex digits. count must not exceed kSecretBytes, the size of the buffer the
// random bytes are drawn into.
std::string random_hex(std::size_t count) {
  // The static makes the library's initialisation run once, on the first call and before the first
  // random bytes are drawn.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, kSecretBytes> bytes{};
  randombytes_buf(bytes.data(), count);
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; pop_back then
  // drops the zero and leaves 64.
  std::string hex(count * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), count);
  hex.pop_back();
  return hex;
}

}  // namespace

StartVars new_start_vars(std::string nonce, const std::vector<std::string>& origins) {
  StartVars vars;
  vars.secret = random_hex(kSecretBytes);
  vars.nonce = std::move(nonce);
  // A space goes in only when text is already there: "a" and "b" give "a b", and an empty list
  // leaves the string empty.
  for (const auto& origin : origins)
    vars.origins += (vars.origins.empty() ? "" : " ") + origin;
  return vars;
}

Status write_start_vars(const std::filesystem::path& shadow_dir, const StartVars& vars) {
  nlohmann::ordered_json json;
  json[std::string(kSecretVar)] = vars.secret;
  json[std::string(kHealthNonceVar)] = vars.nonce;
  json[std::string(kUiOriginsVar)] = vars.origins;
  return write_private_file(shadow_dir / kStartVarsFile, utils::dump_json(json) + "\n");
}

// A file that cannot be read and text that does not fit StartVars both give nullopt, so a caller
// cannot tell the two apart.
std::optional<StartVars> read_start_vars(const std::filesystem::path& shadow_dir) {
  auto text = utils::files::read_utf8_file(shadow_dir / kStartVarsFile, kMaxFileBytes);
  if (!text)
    return std::nullopt;
  auto parsed = utils::strict_json::read<StartVars>(*text);
  if (!parsed)
    return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace tollbrook::wrangler::shadow
