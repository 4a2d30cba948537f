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

// How a start waits for its server's health route.
struct HealthPolicy {
  std::chrono::milliseconds request_timeout;
  int attempts;
  std::chrono::milliseconds first_pause;
  bool backoff;  // double the pause after each failure, up to 2 s
  bool log_failures;
  ProblemStyle style;
  bool on_port;  // the messages of the fixed-port start
};
// The start commands' wait: 25 probes of 2 s each, pauses from 50 ms doubling.
HealthPolicy start_health_policy();
// The fixed-port start's wait: 120 probes of 5 s each, 250 ms apart.
HealthPolicy on_port_health_policy();

// A fresh random nonce for one start.
std::string make_nonce();

}  // namespace tollbrook::wrangler
