/*
 * Relays one request to the fetch() of a Durable Object instance. The binding, instance id, path,
 * method and content type are checked in turn, and the first bad one ends the call before anything
 * is sent. send() then adds the secret and makes the exchange. Unlike the D1 methods, this one
 * hands a non-2xx status back as a normal reply.
 */
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/url.hpp"

#include <algorithm>
#include <array>

namespace tollbrook::wrangler::api {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::api::client";
constexpr std::array<std::string_view, 5> kMethods = {"GET", "POST", "PUT", "DELETE", "PATCH"};

TollError invalid(std::string_view field, std::string_view reason) {
  return TollError(ValidationError::invalid_value(field, reason));
}

// The empty test is needed because all_of is true for an empty range.
bool is_hex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// CR and LF are outside the range, so a value that passes cannot end its header line and start
// another. Space passes, tab does not, and an empty text passes.
bool visible_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}
}  // namespace

Result<utils::http::Response> TollbrookServiceClient::do_fetch(std::string_view binding,
                                                               std::string_view instance_id,
                                                               const DoFetchRequest& request,
                                                               std::uint64_t max_body) const {
  auto segment = path_segment(binding, "binding");
  if (!segment)
    return segment.error();
  if (!is_hex(instance_id))
    return invalid("instanceId", "must be hexadecimal");
  auto path = relayed_path(request.path);
  if (!path)
    return path.error();
  // The match is exact and case-sensitive: "get" is refused.
  if (std::find(kMethods.begin(), kMethods.end(), request.method) == kMethods.end())
    return invalid("method", "must be one of GET, POST, PUT, DELETE, PATCH");
  // Tests whether a body is present, not its length, so an empty string with GET is refused too.
  if (request.method == "GET" && request.body)
    return invalid("body", "a GET request has no body");
  if (!visible_ascii(request.content_type))
    return invalid("contentType", "must be visible ASCII");

  // No separator stands before the path, which brings its own "/": id 0a1f and path /state end in
  // /hex/0a1f/state.
  utils::http::Request out{
      request.method, base_url_ + "/do/" + *segment + "/hex/" + std::string(instance_id) + *path};
  if (!request.content_type.empty())
    out.headers.emplace_back("Content-Type", request.content_type);
  // The body goes to the object as it is, whatever its type.
  out.headers.emplace_back("X-Tollbrook-Upload", "1");
  out.body = request.body;
  // Limits the reply's body, not the one being sent.
  out.max_body = max_body;
  auto reply = send(std::move(out));
  // A 404 or 500 from the object does not come here; a failed exchange or a 2xx body that broke
  // off does.
  if (!reply) {
    TB_ERROR(kLogTarget, "Durable Object fetch failed", {"binding", std::string(binding)},
             {"error", reply.error().display()});
    return reply.error();
  }
  TB_DEBUG(kLogTarget, "Durable Object fetch answered", {"binding", std::string(binding)},
           {"status", reply->status});
  return reply;
}

}  // namespace tollbrook::wrangler::api
