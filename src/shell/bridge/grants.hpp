#pragma once

// The plugin commands the page may call, fixed at build time. A call is
// allowed only from our own page in the window "main"; the application's own
// commands never come through here.

#include "utils/error.hpp"

#include <set>
#include <string>
#include <string_view>

namespace tollbrook::shell {

// Who is calling: the label of the window and whether the page is our own
// (served from the embedded assets, not a remote address).
struct CallOrigin {
  std::string window_label = "main";
  bool local = true;
};

class GrantTable {
 public:
  // The table of this program.
  static GrantTable granted();

  GrantTable(std::set<std::string, std::less<>> keys, std::set<std::string, std::less<>> denied,
             std::string window_label);

  bool has_key(std::string_view key) const { return keys_.contains(key); }
  std::size_t size() const { return keys_.size(); }
  // Ok when some grant of `key` matches the caller; the error is what the page sees.
  Status check(std::string_view key, const CallOrigin& origin) const;

 private:
  std::set<std::string, std::less<>> keys_;
  std::set<std::string, std::less<>> denied_;
  std::string window_label_;
};

std::string not_allowed_text(std::string_view key);

}  // namespace tollbrook::shell
