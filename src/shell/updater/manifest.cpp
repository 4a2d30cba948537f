/*
 * Turns the JSON served by an update endpoint into an UpdateManifest for the platform this program
 * was built for, or into an error. A caller that gets a manifest has a version SemVer can parse,
 * an HTTPS address and a signature text that is not empty. Whether that signature fits is settled
 * later, against the downloaded package.
 */
#include "shell/updater/manifest.hpp"

#include "shell/updater/https_fetch.hpp"
#include "shell/updater/semver.hpp"

namespace tollbrook::shell {

std::string_view platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  // The false turns exceptions off: bad JSON comes back as a discarded value.
  nlohmann::json raw = nlohmann::json::parse(text, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) {
    return TollError::custom("the update manifest is not a JSON object");
  }
  // A missing key and a value that is not a string both give empty text, so one test below covers
  // both.
  auto text_of = [&](const nlohmann::json& object, std::string_view key) -> std::string {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  UpdateManifest manifest;
  manifest.version = text_of(raw, "version");
  manifest.notes = text_of(raw, "notes");
  manifest.pub_date = text_of(raw, "pub_date");
  auto platforms = raw.find("platforms");
  if (platforms == raw.end() || !platforms->is_object() || !platforms->contains(platform_key()) ||
      !(*platforms)[platform_key()].is_object()) {
    return TollError::custom("the update manifest has no package for " +
                             std::string(platform_key()));
  }
  const nlohmann::json& entry = (*platforms)[platform_key()];
  manifest.url = text_of(entry, "url");
  manifest.signature = text_of(entry, "signature");
  if (manifest.version.empty() || manifest.url.empty() || manifest.signature.empty()) {
    return TollError::custom("the update manifest lacks a version, url or signature");
  }
  // Otherwise the check would read an unreadable version as "nothing newer".
  if (!SemVer::parse(manifest.version)) {
    return TollError::custom("the update manifest's version is not a version: " + manifest.version);
  }
  if (!is_https_url(manifest.url)) {
    return TollError::custom("the update package address is not HTTPS: " + manifest.url);
  }
  // `entry` refers into `raw`, so the move has to come after its last use.
  manifest.raw = std::move(raw);
  return manifest;
}

}  // namespace tollbrook::shell
