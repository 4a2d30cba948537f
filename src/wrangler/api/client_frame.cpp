/*
 * Holds the non-template half of the shared path from reply to result: a transport error passes
 * through unchanged, and a non-2xx reply goes through the method's OnFailure.
 */
#include "wrangler/api/client_frame.hpp"

#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"

namespace tollbrook::wrangler::api::frame {

// The closure may outlive the text behind the view, so it keeps its own copy of the prefix.
OnFailure request_failed(std::string_view prefix) {
  return [prefix = std::string(prefix)](const std::string& text) {
    return TollError(ApiError::request_failed(prefix + text));
  };
}

// on_failure may log, so it is called once for a failure reply and not at all for a 2xx one.
std::optional<TollError> failure_of(const utils::http::Response& reply,
                                    const OnFailure& on_failure) {
  if (reply.success())
    return std::nullopt;
  return on_failure(reply_text(reply));
}

Status status_only(const Result<utils::http::Response>& reply, const OnFailure& on_failure) {
  if (!reply)
    return reply.error();
  if (auto failure = failure_of(*reply, on_failure))
    return std::move(*failure);
  return ok_status();
}

utils::http::Request bodiless(std::string method, std::string url) {
  utils::http::Request request{std::move(method), std::move(url)};
  request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

// Lets the header's templates reach this error without including client.hpp.
TollError undecodable() {
  return undecodable_reply();
}

TollError no_data() {
  return TollError(ApiError::no_data());
}

}  // namespace tollbrook::wrangler::api::frame
