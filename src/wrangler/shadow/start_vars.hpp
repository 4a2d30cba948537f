#pragma once

// The inspection API's per-start values: the secret every caller must send,
// the health nonce and the dashboard's origins. They reach the worker through
// a file in the private wrapper folder that the wrapper imports, never through
// the command line, where any local user can read them.

#include "utils/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::shadow {

// The worker variables the file holds, under these names in the worker's env.
inline constexpr std::string_view kSecretVar = "TOLLBROOK_SECRET";
inline constexpr std::string_view kHealthNonceVar = "TOLLBROOK_HEALTH_NONCE";
inline constexpr std::string_view kUiOriginsVar = "TOLLBROOK_UI_ORIGINS";

// The request header that carries the secret.
inline constexpr std::string_view kSecretHeader = "X-Tollbrook-Secret";

// The file's name in the wrapper folder; the generated wrapper imports it.
inline constexpr std::string_view kStartVarsFile = "start-vars.json";

struct StartVars {
  std::string secret;  // 32 random bytes, hex; never logged
  std::string nonce;
  std::string origins;  // separated by spaces
};

// Fresh values for one start: a new secret and the given nonce.
StartVars new_start_vars(std::string nonce, const std::vector<std::string>& origins);

// Writes the file (0600, replaced whole) into the wrapper folder.
Status write_start_vars(const std::filesystem::path& shadow_dir, const StartVars& vars);

// The values a running server was started with, from its wrapper folder.
std::optional<StartVars> read_start_vars(const std::filesystem::path& shadow_dir);

}  // namespace tollbrook::wrangler::shadow
