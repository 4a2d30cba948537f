#pragma once

// How text travels in inspection-API URLs: every byte other than an ASCII
// letter, digit, "-", ".", "_" or "~" becomes "%XX" (upper-case hex).

#include "utils/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::wrangler::api {

std::string percent_encode(std::string_view text);

// One encoded path segment. Empty, "." and ".." are refused: a URL parser
// would drop them or climb a level, so the request would reach another route.
// `field` names the argument in the refusal.
Result<std::string> path_segment(std::string_view text, std::string_view field);

// "/{area}/{name}/{collection}/{key}", both texts checked and encoded as segments.
Result<std::string> item_path(std::string_view area, std::string_view name,
                              std::string_view name_field, std::string_view collection,
                              std::string_view key);

// A request path the user typed, to end an inspection URL with. It must begin
// with "/"; spaces and bytes beyond ASCII are percent-encoded as a browser
// would; control characters, "\", "#" and "." or ".." segments (also
// percent-encoded) are refused, so the request cannot leave the route it ends.
Result<std::string> relayed_path(std::string_view path);

// A query string built in the caller's order from the parameters present.
class Query {
 public:
  void text(std::string_view name, const std::optional<std::string>& value);
  void number(std::string_view name, std::optional<std::int64_t> value);
  // "" when no parameter is present, else "?" and the parts joined by "&".
  std::string suffix() const;

 private:
  std::string parts_;
};

}  // namespace tollbrook::wrangler::api
