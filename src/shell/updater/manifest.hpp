#pragma once

// The update manifest served at the configured endpoint:
// {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
// where `signature` is the minisign signature file (plain or Base64).

#include "utils/error.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tollbrook::shell {

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// This machine's key in "platforms".
std::string_view platform_key();

Result<UpdateManifest> parse_update_manifest(std::string_view text);

}  // namespace tollbrook::shell
