/*
 * Lists, reads, writes and deletes bucket objects below "/r2/". Object bytes travel as the raw
 * HTTP body, while the replies to list and put are JSON envelopes that must hold data. r2_get and
 * r2_read are two fronts for r2_fetch: the first returns the bytes in memory, the second has them
 * delivered to a sink. Failures are returned to the caller without a log line from these methods.
 */
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/client_frame.hpp"
#include "wrangler/api/readers.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

// For bucket "media" the request goes to "/r2/media/objects", with the filters behind it as the
// query string.
Result<R2ListResult> TollbrookServiceClient::r2_list(std::string_view bucket,
                                                     const std::optional<std::string>& prefix,
                                                     const std::optional<std::string>& cursor,
                                                     const std::optional<std::string>& delimiter,
                                                     std::optional<std::int64_t> limit) const {
  auto segment = path_segment(bucket, "bucket");
  if (!segment)
    return segment.error();
  Query query;
  query.text("prefix", prefix);
  query.text("cursor", cursor);
  query.text("delimiter", delimiter);
  query.number("limit", limit);
  auto reply = send({"GET", base_url_ + "/r2/" + *segment + "/objects" + query.suffix()});
  if (!reply)
    return reply.error();
  if (!reply->success())
    return TollError(ApiError::r2_failed("list", reply_text(*reply)));
  auto envelope = read_envelope<R2ListResult>(reply->body);
  if (!envelope)
    return undecodable_reply();
  auto& e = envelope.value();
  // Tested before the data, so a reply that holds both an error and a listing is a failure.
  if (e.error)
    return TollError(ApiError::r2_failed("list", *e.error));
  if (!e.data)
    return TollError(ApiError::no_data());
  return std::move(*e.data);
}

// The null sink leaves the bytes in the reply, from which they are moved to the caller. The
// truncated flag and content_length travel with them, since the bytes alone do not show whether a
// limit cut them short.
Result<ObjectBody> TollbrookServiceClient::r2_get(std::string_view bucket, std::string_view key,
                                                  std::optional<std::uint64_t> limit) const {
  auto reply = r2_fetch(bucket, key, limit, nullptr);
  if (!reply)
    return reply.error();
  return ObjectBody{std::move(reply->body), reply->truncated, reply->content_length};
}

// The bytes go to the sink, so the result holds only their number, the truncated flag and the
// content length. The request keeps a pointer to the sink, which must therefore stay alive until
// this call returns.
Result<ObjectRead> TollbrookServiceClient::r2_read(std::string_view bucket, std::string_view key,
                                                   std::optional<std::uint64_t> limit,
                                                   utils::http::BodySink& sink) const {
  auto reply = r2_fetch(bucket, key, limit, &sink);
  if (!reply)
    return reply.error();
  return ObjectRead{reply->body_size, reply->truncated, reply->content_length};
}

// Hands back a response only when its status was a success, so r2_get and r2_read need no status
// test of their own. A null sink selects the in-memory body.
Result<utils::http::Response> TollbrookServiceClient::r2_fetch(std::string_view bucket,
                                                               std::string_view key,
                                                               std::optional<std::uint64_t> limit,
                                                               utils::http::BodySink* sink) const {
  auto path = item_path("r2", bucket, "bucket", "objects", key);
  if (!path)
    return path.error();
  utils::http::Request request{"GET", base_url_ + *path};
  request.max_body = limit;
  request.sink = sink;
  auto reply = send(std::move(request));
  if (!reply)
    return reply.error();
  if (!reply->success())
    return TollError(ApiError::r2_failed("get", reply_text(*reply)));
  return reply;
}

Result<R2Object> TollbrookServiceClient::r2_put(
    std::string_view bucket, std::string_view key, std::string body,
    const std::optional<std::string>& content_type) const {
  auto path = item_path("r2", bucket, "bucket", "objects", key);
  if (!path)
    return path.error();
  utils::http::Request request{"PUT", base_url_ + *path};
  // Without a content type no such header is added here; no default is made up for the caller.
  if (content_type)
    request.headers.emplace_back("Content-Type", *content_type);
  // Raw uploads are let through by this header in place of a JSON type.
  request.headers.emplace_back("X-Tollbrook-Upload", "1");
  // The body arrives by value and is moved on, so a caller that moves its buffer in avoids a copy
  // of a large upload.
  request.body = std::move(body);
  auto reply = send(std::move(request));
  if (!reply)
    return reply.error();
  if (!reply->success())
    return TollError(ApiError::r2_failed("put", reply_text(*reply)));
  // Unlike r2_delete, an accepted status is not enough here: the caller is promised the object's
  // record, so an unreadable or empty envelope is an error too.
  auto envelope = read_envelope<R2Object>(reply->body);
  if (!envelope)
    return undecodable_reply();
  auto& e = envelope.value();
  if (e.error)
    return TollError(ApiError::r2_failed("put", *e.error));
  if (!e.data)
    return TollError(ApiError::no_data());
  return std::move(*e.data);
}

Status TollbrookServiceClient::r2_delete(std::string_view bucket, std::string_view key) const {
  auto path = item_path("r2", bucket, "bucket", "objects", key);
  if (!path)
    return path.error();
  auto reply = send(frame::bodiless("DELETE", base_url_ + *path));
  if (!reply)
    return reply.error();
  // The reply body is used only for the error text; on success it is ignored.
  if (!reply->success())
    return TollError(ApiError::r2_failed("delete", reply_text(*reply)));
  return ok_status();
}

}  // namespace tollbrook::wrangler::api
