/*
 * Looks up embedded files by request path and unpacks them on each request; nothing unpacked is
 * kept. The entry page also gets the shell's description as a meta element, escaped to fit a
 * quoted attribute.
 */
#include "shell/assets/asset_store.hpp"

#include "logging/log.hpp"
#include "shell/assets/brotli.hpp"
#include "shell/assets/mime.hpp"

namespace tollbrook::shell {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::shell";

// Works in one pass, so the ampersands it adds are not escaped again: {"a":1} becomes
// {&quot;a&quot;:1}.
std::string html_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string with_shell_meta(std::string page, std::string_view shell_info) {
  const std::string meta =
      "<meta name=\"tollbrook-shell\" content=\"" + html_attribute(shell_info) + "\">";
  const std::size_t head_end = page.find("</head>");
  page.insert(head_end == std::string::npos ? 0 : head_end, meta);
  return page;
}

// The map holds views, not copies, so the table's paths and bytes must outlive the store. If a
// path occurs twice, emplace keeps the first.
AssetStore::AssetStore(std::span<const EmbeddedAsset> table, std::string shell_info)
    : shell_info_(std::move(shell_info)) {
  for (const EmbeddedAsset& asset : table)
    files_.emplace(asset.path, asset.brotli);
}

std::optional<ServedAsset> AssetStore::get(std::string_view path) const {
  // "/app.js?v=2" becomes "/app.js", and "/?x" becomes "/" and then the entry page. The lookup
  // that follows is exact, leading slash included.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/")
    path = kEntryPage;
  auto it = files_.find(path);
  if (it == files_.end())
    return std::nullopt;
  auto plain = brotli_decompress(it->second);
  if (!plain) {
    TB_ERROR(kLogTarget, "Embedded file cannot be decompressed", {"path", path},
             {"error", plain.error().display()});
    // The caller sees a damaged file as a missing one; only the log tells them apart.
    return std::nullopt;
  }
  std::string bytes = std::move(plain).value();
  if (path == kEntryPage)
    bytes = with_shell_meta(std::move(bytes), shell_info_);
  return ServedAsset{std::move(bytes), mime_type_for(path)};
}

}  // namespace tollbrook::shell
