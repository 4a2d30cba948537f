/*
 * Keeps how the dev server is reached and applies it to each request. The constructors differ in
 * where the base URL comes from and who makes the HTTP client. The API methods build a request and
 * hand it to send(), which adds the Host override, the secret and the TLS choice. send() also
 * settles what a body that broke off means, so its callers need only look at the result and the
 * status.
 */
#include "wrangler/api/client.hpp"

#include "utils/json_text.hpp"
#include "wrangler/shadow/start_vars.hpp"

namespace tollbrook::wrangler::api {

TollbrookServiceClient::TollbrookServiceClient(std::uint16_t port, std::string secret,
                                               utils::http::Timeouts timeouts)
    : TollbrookServiceClient(port, std::move(secret), utils::http::Client(timeouts)) {}

TollbrookServiceClient::TollbrookServiceClient(std::uint16_t port, std::string secret,
                                               const DevServerAddress& address,
                                               utils::http::Timeouts timeouts)
    : TollbrookServiceClient(port, std::move(secret), address, utils::http::Client(timeouts)) {}

TollbrookServiceClient::TollbrookServiceClient(std::uint16_t port, std::string secret,
                                               utils::http::Client http)
    : port_(port),
      base_url_("http://127.0.0.1:" + std::to_string(port) + "/__tollbrook"),
      secret_(std::move(secret)),
      http_(std::move(http)) {}

// The URL comes from the address's origin alone; the port is kept for port() and plays no part in
// it.
TollbrookServiceClient::TollbrookServiceClient(std::uint16_t port, std::string secret,
                                               const DevServerAddress& address,
                                               utils::http::Client http)
    : port_(port),
      base_url_(address.origin + "/__tollbrook"),
      secret_(std::move(secret)),
      host_header_(address.host_header),
      verify_tls_(address.verify_tls),
      http_(std::move(http)) {}

Result<utils::http::Response> TollbrookServiceClient::send(utils::http::Request addressed) const {
  if (host_header_)
    addressed.headers.emplace_back("Host", *host_header_);
  addressed.headers.emplace_back(shadow::kSecretHeader, secret_);
  addressed.verify_tls = verify_tls_;
  auto reply = http_.send(addressed);
  // A transport failure and a reply with an intact body go back as they are, a non-2xx status
  // included: judging the status is the caller's part.
  if (!reply || !reply->body_error)
    return reply;
  // A broken 2xx body fails the call; a failure reply's text is then empty.
  if (reply->success())
    return TollError::http(*reply->body_error);
  reply->body.clear();
  return reply;
}

// The body is whatever bytes arrived, while JSON strings must be valid UTF-8.
std::string reply_text(const utils::http::Response& response) {
  return utils::lossy_utf8(response.body);
}

TollError undecodable_reply() {
  // The reader's own message is not the user's concern: the reply is simply
  // not what this program speaks.
  return TollError::http("error decoding response body");
}

}  // namespace tollbrook::wrangler::api
