/*
 * Builds the address for reaching a dev server from its port, listening address and protocol. The
 * host is chosen first, and whether it is loopback then decides between turning TLS verification
 * off and setting a loopback Host header.
 */
#include "wrangler/dev_address.hpp"

namespace tollbrook::wrangler {

namespace {

bool plain_address(const std::string& ip) {
  if (ip.empty() || ip.size() > 64)
    return false;
  for (char c : ip) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == ':' || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

// The address to connect to, as a URL writes it.
std::string url_host(const std::optional<std::string>& ip) {
  if (!ip || !plain_address(*ip) || *ip == "0.0.0.0" || *ip == "::" || *ip == "[::]")
    return "127.0.0.1";
  // A URL needs brackets around IPv6, so "::1" becomes "[::1]", the form loopback_host compares
  // with.
  if (ip->find(':') != std::string::npos)
    return "[" + *ip + "]";
  return *ip;
}

bool loopback_host(const std::string& host) {
  return host.starts_with("127.") || host == "[::1]" || host == "localhost";
}

}  // namespace

DevServerAddress dev_server_address(std::uint16_t port, const std::optional<std::string>& ip,
                                    const std::optional<std::string>& local_protocol) {
  const std::string host = url_host(ip);
  const std::string scheme = local_protocol == "https" ? "https" : "http";
  DevServerAddress address;
  address.origin = scheme + "://" + host + ":" + std::to_string(port);
  if (loopback_host(host)) {
    address.verify_tls = false;
  } else {
    address.host_header = "127.0.0.1:" + std::to_string(port);
  }
  return address;
}

}  // namespace tollbrook::wrangler
