#pragma once

// How one inspection call turns its reply into a result, shared by every
// client method that follows the common shape: a 2xx status is success, a
// failure reply's body text becomes the method's error, a 2xx body that does
// not decode is `TollError::http`.

#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "utils/strict_json.hpp"
#include "wrangler/api/readers.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tollbrook::wrangler::api::frame {

// Builds the method's error from a failure reply's body text (lossy UTF-8,
// empty when unreadable); it may log first.
using OnFailure = std::function<TollError(const std::string& body_text)>;

// `ApiError::RequestFailed` around `prefix` and the body text: "Get logs failed: " + text.
OnFailure request_failed(std::string_view prefix);

// A 2xx reply is success whatever its body; the body is not read.
Status status_only(const Result<utils::http::Response>& reply, const OnFailure& on_failure);

// The decoded envelope of a 2xx reply, for methods that apply their own test.
template <class T>
Result<ApiResponse<T>> envelope(const Result<utils::http::Response>& reply,
                                const OnFailure& on_failure);

// Only "data" decides: its payload, or `NoData` when absent or null.
template <class T>
Result<T> data_only(const Result<utils::http::Response>& reply, const OnFailure& on_failure);

// A 2xx body that is the record itself, without an envelope.
template <class T>
Result<T> bare_record(const Result<utils::http::Response>& reply, const OnFailure& on_failure);

// A state change without a body. The API takes state changes only as JSON
// requests, so the type goes with the empty body.
utils::http::Request bodiless(std::string method, std::string url);

// ---- implementation ------------------------------------------------------

// The failure of a non-2xx reply, or none for a 2xx one.
std::optional<TollError> failure_of(const utils::http::Response& reply,
                                    const OnFailure& on_failure);
TollError undecodable();
TollError no_data();

template <class T>
Result<ApiResponse<T>> envelope(const Result<utils::http::Response>& reply,
                                const OnFailure& on_failure) {
  if (!reply)
    return reply.error();
  if (auto failure = failure_of(*reply, on_failure))
    return std::move(*failure);
  auto decoded = read_envelope<T>(reply->body);
  if (!decoded)
    return undecodable();
  return std::move(decoded).value();
}

template <class T>
Result<T> data_only(const Result<utils::http::Response>& reply, const OnFailure& on_failure) {
  auto decoded = envelope<T>(reply, on_failure);
  if (!decoded)
    return decoded.error();
  if (!decoded->data)
    return no_data();
  return std::move(*decoded->data);
}

template <class T>
Result<T> bare_record(const Result<utils::http::Response>& reply, const OnFailure& on_failure) {
  if (!reply)
    return reply.error();
  if (auto failure = failure_of(*reply, on_failure))
    return std::move(*failure);
  auto decoded = utils::strict_json::read<T>(reply->body);
  if (!decoded)
    return undecodable();
  return std::move(decoded).value();
}

}  // namespace tollbrook::wrangler::api::frame
