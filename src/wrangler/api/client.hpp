#pragma once

// Client of the inspection API served by the wrapper worker under /__tollbrook.

#include <cstdint>
#include <string>

namespace tollbrook::wrangler::api {

class TollbrookServiceClient {
 public:
  explicit TollbrookServiceClient(std::uint16_t port);

  std::uint16_t port() const { return port_; }
  const std::string& base_url() const { return base_url_; }

 private:
  std::uint16_t port_;
  std::string base_url_;
};

}  // namespace tollbrook::wrangler::api
