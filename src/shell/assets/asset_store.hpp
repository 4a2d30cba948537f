#pragma once

// Serves the embedded files by path, decompressed, with their MIME type. The
// entry page gets the shell's description written into it so the page knows
// its transport without asking.

#include "shell/assets/embedded_assets.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tollbrook::shell {

inline constexpr std::string_view kEntryPage = "/index.html";

struct ServedAsset {
  std::string bytes;
  std::string_view mime_type;
};

class AssetStore {
 public:
  // `shell_info` is the JSON object written into the entry page's
  // <meta name="tollbrook-shell">.
  AssetStore(std::span<const EmbeddedAsset> table, std::string shell_info);

  // "/" and "" mean the entry page; a query or fragment is ignored.
  std::optional<ServedAsset> get(std::string_view path) const;

 private:
  std::unordered_map<std::string_view, std::span<const unsigned char>> files_;
  std::string shell_info_;
};

// Adds the meta element just before </head> (or at the start when there is none).
std::string with_shell_meta(std::string page, std::string_view shell_info);

}  // namespace tollbrook::shell
