#pragma once

// The health route of a dev server we started. A server counts as ours only
// when it echoes the nonce of its start, so a foreign server on the port
// never passes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tollbrook::wrangler {

struct HealthTarget {
  std::uint16_t port = 0;
  std::optional<std::string> ip;
  std::optional<std::string> local_protocol;
  std::string nonce;
  std::string secret;  // sent with the probe; the API refuses callers without it
};

// The server's own scheme and address; wildcard and unusable addresses map
// to 127.0.0.1, IPv6 addresses are bracketed.
std::string health_url(const HealthTarget& target);

struct HealthOutcome {
  bool healthy = false;
  std::optional<long> status;  // HTTP status when an answer came
  std::string problem;         // why not healthy
};

enum class ProblemStyle { WithReason, BodyOnly };

HealthOutcome probe_health(const HealthTarget& target, std::chrono::milliseconds timeout,
                           ProblemStyle style = ProblemStyle::WithReason);

// A fresh random nonce for one start.
std::string make_nonce();

}  // namespace tollbrook::wrangler
