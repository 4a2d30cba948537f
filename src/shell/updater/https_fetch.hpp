#pragma once

#include "utils/error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tollbrook::shell {

struct FetchProgress {
  // Called once when the size is known (or not), then once per received chunk.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

// GET over HTTPS only (redirects too), with time-outs and a size cap. A
// non-2xx status is an error naming it. The server is checked against the
// system's certificate authorities, or only against those in `ca_file` when
// it is given.
Result<std::string> https_get(const std::string& url, std::size_t max_bytes,
                              const FetchProgress& progress = {}, const std::string& ca_file = {});

bool is_https_url(std::string_view url);

}  // namespace tollbrook::shell
