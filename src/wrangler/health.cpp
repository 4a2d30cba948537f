/*
 * Asks a dev server's health route whether it is up and whether it is the server a given start
 * launched. A probe sends the start's secret and succeeds only on a 2xx JSON reply that carries
 * the start's nonce under data.nonce. Failures are returned as text in the outcome, with the HTTP
 * status set once an answer arrived. The policies hold the timings for callers that repeat the
 * probe; no waiting between attempts happens here.
 */
#include "wrangler/health.hpp"

#include "utils/http_client.hpp"
#include "wrangler/dev_address.hpp"
#include "wrangler/shadow/start_vars.hpp"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace tollbrook::wrangler {

namespace {

// Passed to the client as the body limit, since whatever listens on the port may not be our server
// and could answer at length.
constexpr std::uint64_t kMaxHealthBody = 64 * 1024;

std::string reason_phrase(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "<unknown status code>";
  }
}

}  // namespace

std::string health_url(const HealthTarget& target) {
  return dev_server_address(target.port, target.ip, target.local_protocol).origin +
         "/__tollbrook/health";
}

HealthOutcome probe_health(const HealthTarget& target, std::chrono::milliseconds timeout,
                           ProblemStyle style) {
  HealthOutcome outcome;
  const DevServerAddress address =
      dev_server_address(target.port, target.ip, target.local_protocol);
  utils::http::Request request;
  request.url = address.origin + "/__tollbrook/health";
  if (address.host_header)
    request.headers.emplace_back("Host", *address.host_header);
  request.headers.emplace_back(shadow::kSecretHeader, target.secret);
  request.verify_tls = address.verify_tls;
  request.max_body = kMaxHealthBody;
  auto answer = utils::http::Client({timeout, std::chrono::milliseconds(0)}).send(request);
  // No HTTP answer came, so status stays empty; callers can tell this from a server that answered
  // badly.
  if (!answer) {
    outcome.problem = answer.error().detail();
    return outcome;
  }
  const std::string& body = answer->body;
  const long code = answer->status;
  outcome.status = code;
  if (code < 200 || code > 299) {
    // BodyOnly leaves the code out of the text, but outcome.status still holds it.
    outcome.problem = style == ProblemStyle::WithReason
                          ? "HTTP " + std::to_string(code) + " " + reason_phrase(code) + ": " + body
                          : "HTTP " + body;
    return outcome;
  }
  // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
  // it ends as a nonce mismatch below.
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  const nlohmann::json* nonce = nullptr;
  if (reply.is_object() && reply.contains("data") && reply["data"].is_object() &&
      reply["data"].contains("nonce"))
    nonce = &reply["data"]["nonce"];
  // An empty expected nonce is refused outright, or a reply with an empty nonce would match it.
  // The type is tested before get<std::string>(), which throws on other types.
  if (target.nonce.empty() || nonce == nullptr || !nonce->is_string() ||
      nonce->get<std::string>() != target.nonce) {
    outcome.problem =
        "the server on port " + std::to_string(target.port) + " is not the one this start launched";
    return outcome;
  }
  outcome.healthy = true;
  return outcome;
}

std::string make_nonce() {
  // sodium_init() returns 1 when already initialised, so only negative values mean failure; the
  // static runs it once here.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // High half first: the byte 0x3f becomes "3f", and 16 bytes give 32 characters.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

HealthPolicy start_health_policy() {
  return {std::chrono::seconds(2),  25,   std::chrono::milliseconds(50), true, true,
          ProblemStyle::WithReason, false};
}

HealthPolicy on_port_health_policy() {
  return {std::chrono::seconds(5), 120, std::chrono::milliseconds(250), false, false,
          ProblemStyle::BodyOnly,  true};
}

}  // namespace tollbrook::wrangler
