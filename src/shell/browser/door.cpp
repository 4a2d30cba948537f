#include "shell/browser/door.hpp"

#include <sodium.h>

#include <array>

namespace tollbrook::shell {

Door::Door(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

bool Door::own_host(std::string_view host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool Door::own_origin(std::string_view origin) const {
  return origin.starts_with("http://") && own_host(origin.substr(7));
}

DoorVerdict Door::check(const DoorRequest& request) const {
  if (!own_host(request.host))
    return DoorVerdict::ForeignHost;
  if (request.origin && !own_origin(*request.origin))
    return DoorVerdict::ForeignOrigin;
  if (request.needs_token && (!request.token || !same_secret(*request.token, token_))) {
    return DoorVerdict::BadToken;
  }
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
    default:
      return 403;
  }
}

std::string Door::launch_url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string random_token() {
  if (sodium_init() < 0)
    return {};
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 64);
}

bool same_secret(std::string_view a, std::string_view b) {
  // The length of the token is no secret; its contents are.
  if (a.size() != b.size() || a.empty())
    return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tollbrook::shell
