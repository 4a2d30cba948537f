/*
 * Picks a Content-Type by comparing a path's last extension with a small fixed table; anything
 * unmatched is served as plain bytes.
 */
#include "shell/assets/mime.hpp"

#include <array>
#include <utility>

namespace tollbrook::shell {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash: in "/v1.2/readme" it belongs to the directory, so the
  // file has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
      // The match is case-sensitive and includes the dot; "/app.js.map" is looked up as ".map".
      if (ext == known)
        return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace tollbrook::shell
