/*
 * Decides whether an address from the page may be opened, and opens it through GIO. The two steps
 * are separate: open_with_system does no check of its own, so callers must ask opener_allows
 * first.
 */
#include "shell/plugins/opener.hpp"

#include <gio/gio.h>

#include <cctype>
#include <string>

namespace tollbrook::shell {

namespace {

// The prefix must be given in lower case, because only the text is folded.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
      return false;
  }
  return true;
}

}  // namespace

bool opener_allows(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f)
      return false;
  }
  std::string_view rest;
  if (starts_with_nocase(url, "https://")) {
    rest = url.substr(8);
  } else if (starts_with_nocase(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  // An authority of "user@host:80" leaves "host:80"; one of ":80" has a port but no host and is
  // refused below.
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host[0] != ':';
}

Status open_with_system(std::string_view url) {
  GError* error = nullptr;
  // GIO needs a null-terminated string, which a string_view does not promise.
  const std::string uri(url);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "no handler";
    g_clear_error(&error);
    return TollError::custom("Failed to open " + uri + ": " + message);
  }
  return ok_status();
}

}  // namespace tollbrook::shell
