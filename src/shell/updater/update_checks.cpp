/*
 * Decides whether an update may go in: the offered version has to be newer, and the package has to
 * carry a valid signature by the configured key. Installing runs the signature check itself, but
 * not the version check, which is left to the caller.
 */
#include "shell/updater/update_checks.hpp"

#include "shell/plugins/atomic_write.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"

#include <string>

namespace tollbrook::shell {

Status check_newer(std::string_view current, std::string_view offered) {
  const auto now = SemVer::parse(current);
  const auto next = SemVer::parse(offered);
  if (!now || !next) {
    // When both are unreadable, the offered one is named.
    return TollError::custom("not a version: " + std::string(next ? current : offered));
  }
  if (!(*next > *now)) {
    return TollError::custom("refusing update " + std::string(offered) + ": not newer than " +
                             std::string(current));
  }
  return ok_status();
}

Status verify_and_install(std::span<const std::uint8_t> package, std::string_view signature,
                          std::string_view public_key, const std::filesystem::path& executable) {
  auto key = parse_minisign_public_key(public_key);
  if (!key)
    return key.error();
  auto sig = parse_minisign_signature(signature);
  if (!sig)
    return sig.error();
  // Returns on failure, so the executable is not touched unless the signature matches.
  TB_TRY_STATUS(verify_minisign(*key, *sig, package));
  const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
  return write_file_atomically(executable, bytes, 0755);
}

}  // namespace tollbrook::shell
