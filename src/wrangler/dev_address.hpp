#pragma once

// Where a running dev server answers: its own scheme and address, as the
// health check and the inspection client both reach it.

#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::wrangler {

struct DevServerAddress {
  std::string origin;                      // "scheme://host:port"
  std::optional<std::string> host_header;  // sent when the host is not loopback
  bool verify_tls = true;                  // off on loopback: the certificate is self-signed
};

// Wildcard and unusable addresses map to 127.0.0.1; IPv6 addresses are
// bracketed. The worker-side API answers only loopback Host values, so a
// server bound elsewhere is asked with a loopback Host.
DevServerAddress dev_server_address(std::uint16_t port, const std::optional<std::string>& ip,
                                    const std::optional<std::string>& local_protocol);

}  // namespace tollbrook::wrangler
