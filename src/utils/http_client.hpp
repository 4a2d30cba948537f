#pragma once

// The program's one HTTP client: a blocking libcurl exchange per call, with
// a total and a connect time-out, raw or JSON bodies, extra headers, and the
// reply's status and bytes. Failures to exchange are `TollError::http`
// values; any status counts as an answer. With a connection pool, calls
// reuse kept-alive connections.

#include "utils/error.hpp"
#include "utils/http_pool.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollbrook::utils::http {

struct Timeouts {
  // Zero means no limit.
  std::chrono::milliseconds total{0};    // the whole exchange, the reply body included
  std::chrono::milliseconds connect{0};  // the connection attempt alone
};

using Header = std::pair<std::string, std::string>;

// Takes a 2xx reply's body piece by piece as it arrives, in place of
// `Response::body`, so a large body need not be held whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The length the server announced, before the first piece.
  virtual void announced(std::uint64_t length) = 0;
  virtual void append(std::string_view bytes) = 0;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  // Sent as given; none means no body at all (and no Content-Type).
  std::optional<std::string> body;
  // Stop reading the reply once more than this many body bytes arrived; the
  // reply then holds the first `max_body + 1` bytes and `truncated` is set.
  std::optional<std::uint64_t> max_body;
  // When set, a 2xx reply's body goes here (within `max_body`) and
  // `Response::body` stays empty; any other reply's body is kept as usual.
  BodySink* sink = nullptr;
  // Off only for a peer on this machine whose certificate is its own.
  bool verify_tls = true;
  // Plain HTTP only, for requests whose address is built from recorded text.
  bool http_only = false;

  // A request whose body is `value` written as compact JSON, with the header
  // "Content-Type: application/json".
  static Request json(std::string method, std::string url, const nlohmann::ordered_json& value);
};

struct Response {
  long status = 0;
  std::string body;
  // Body bytes taken, whether kept in `body` or handed to the request's sink.
  std::uint64_t body_size = 0;
  bool truncated = false;
  // Set when the status arrived but the body broke off (connection lost,
  // time-out); `body` then holds what arrived.
  std::optional<std::string> body_error;
  // The length the server announced, when it did.
  std::optional<std::uint64_t> content_length;
  // The reply's header lines as received (raw bytes), name and value.
  std::vector<Header> headers;
  // From just before sending until the status line and headers had arrived.
  std::chrono::milliseconds head_time{0};

  bool success() const { return status >= 200 && status <= 299; }
};

// The parts of an absolute URL as libcurl reads it.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;
  std::optional<std::uint16_t> port;  // as written; none when absent
  bool has_userinfo = false;
};
Result<UrlParts> parse_url(const std::string& url);
// `reference` (absolute, or relative as a Location header gives it) resolved
// against the absolute `base`.
Result<std::string> resolve_url(const std::string& base, const std::string& reference);

class Client {
 public:
  // Without a pool every exchange opens a connection of its own and closes it.
  explicit Client(Timeouts timeouts = {}, std::shared_ptr<ConnectionPool> pool = nullptr)
      : timeouts_(timeouts), pool_(std::move(pool)) {}

  Timeouts timeouts() const { return timeouts_; }

  // One exchange. Only plain HTTP(S), no redirects followed, no proxy: every
  // peer of this program is on this machine. Fails when no status arrived; a
  // reply whose body broke off has `body_error` set.
  // With a pool, a kept-alive connection the server has closed (a restarted
  // dev server) is found closed before use and not taken; one that closes
  // while the request goes out, before any answer, is retried once on a new
  // connection. That is safe only for requests that may be sent twice, so
  // POST and PATCH always go on a new connection (kept afterwards).
  Result<Response> send(const Request& request) const;

 private:
  Timeouts timeouts_;
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace tollbrook::utils::http
