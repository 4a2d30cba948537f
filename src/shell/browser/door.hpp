#pragma once

// Who may come through the loopback door. Browser mode serves the user's
// machine to anything that can reach 127.0.0.1, so every request must name
// our address (no DNS rebinding), carry no foreign Origin, and — for the
// bridge and the event stream — the per-run token. Only a bridge call that
// passed all of that has its body read; everything else is a GET or HEAD
// without one, so a client without the token never gets to make us wait
// for, or hold, its bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::shell {

struct DoorRequest {
  std::string_view host;         // Host header
  std::size_t host_headers = 1;  // how many Host headers were sent
  // A head whose body's end two parties could read differently: both a
  // Content-Length and a Transfer-Encoding, or Content-Length values that differ.
  bool ambiguous_length = false;
  std::optional<std::string_view> origin;  // Origin header, when sent
  std::optional<std::string_view> token;   // header or query, for the bridge
  bool needs_token = false;                // /ipc/*
  bool bridge_call = false;                // POST /ipc/<command>: takes a body
  bool reading_method = true;              // GET or HEAD
  bool has_body = false;                   // a Content-Length other than 0, or a Transfer-Encoding
};

enum class DoorVerdict {
  Pass,
  ForeignHost,
  ForeignOrigin,
  BadToken,
  NotAllowed,
  UnwantedBody,
  SecondHost,
  AmbiguousLength,
};

class Door {
 public:
  Door(std::uint16_t port, std::string token);

  DoorVerdict check(const DoorRequest& request) const;
  int status_for(DoorVerdict verdict) const;
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  // The address printed at launch.
  std::string launch_url() const;

 private:
  bool own_host(std::string_view host) const;
  bool own_origin(std::string_view origin) const;

  std::uint16_t port_;
  std::string token_;
};

// 32 random bytes as hex.
std::string random_token();

// True when the Content-Length values sent (each may be a comma-separated
// list) do not all name the same length.
bool lengths_differ(const std::vector<std::string_view>& values);

// Equal contents, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tollbrook::shell
