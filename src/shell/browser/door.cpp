/*
 * Judges one request from the facts its caller has parsed out of the head, and makes and compares
 * the token that judgement rests on. check() applies its rules in a fixed order and returns the
 * first one broken, which status_for() turns into an HTTP status. The door holds just its port and
 * token, neither of which changes after construction, so checks share no changing state.
 */
#include "shell/browser/door.hpp"

#include <sodium.h>

#include <array>
#include <optional>

namespace tollbrook::shell {

Door::Door(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

bool Door::own_host(std::string_view host) const {
  // Every name of the addresses we listen on.
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
}

bool Door::own_origin(std::string_view origin) const {
  return origin.starts_with("http://") && own_host(origin.substr(7));
}

DoorVerdict Door::check(const DoorRequest& request) const {
  // Whoever reads the head another way (a proxy, another parser) must not
  // see another request in it.
  if (request.host_headers > 1)
    return DoorVerdict::SecondHost;
  if (request.ambiguous_length)
    return DoorVerdict::AmbiguousLength;
  if (!own_host(request.host))
    return DoorVerdict::ForeignHost;
  if (request.origin && !own_origin(*request.origin))
    return DoorVerdict::ForeignOrigin;
  // Tested before the method, so a tokenless request to /ipc/ gets 401 even when its method would
  // earn 405.
  if (request.needs_token && (!request.token || !same_secret(*request.token, token_))) {
    return DoorVerdict::BadToken;
  }
  // A bridge call skips the two rules below because it is a POST with a body. Nothing here ties it
  // to the token: the caller must set needs_token as well.
  if (request.bridge_call)
    return DoorVerdict::Pass;
  if (!request.reading_method)
    return DoorVerdict::NotAllowed;
  if (request.has_body)
    return DoorVerdict::UnwantedBody;
  return DoorVerdict::Pass;
}

int Door::status_for(DoorVerdict verdict) const {
  switch (verdict) {
    case DoorVerdict::Pass:
      return 200;
    case DoorVerdict::BadToken:
      return 401;
    case DoorVerdict::NotAllowed:
      return 405;
    case DoorVerdict::UnwantedBody:
      return 413;
    case DoorVerdict::SecondHost:
    case DoorVerdict::AmbiguousLength:
      return 400;
    default:
      return 403;
  }
}

std::string Door::launch_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string random_token() {
  // The empty token returned on failure matches nothing, since same_secret() refuses empty
  // strings.
  if (sodium_init() < 0)
    return {};
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // 64 digits and the terminating zero that sodium_bin2hex writes.
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 64);
}

// Items are compared as text: "5, 5" and "5" agree, while "5, 6" or "5" and "05" differ.
bool lengths_differ(const std::vector<std::string_view>& values) {
  std::optional<std::string_view> first;
  for (std::string_view value : values) {
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      std::string_view item = value.substr(0, comma);
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
        item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
        item.remove_suffix(1);
      if (!first)
        first = item;
      else if (item != *first)
        return true;
    }
  }
  return false;
}

bool same_secret(std::string_view a, std::string_view b) {
  // The length of the token is no secret; its contents are.
  if (a.size() != b.size() || a.empty())
    return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tollbrook::shell
