/*
 * Turns the client's key-value calls into HTTP requests below "/kv/" and their replies into Result
 * or Status values. A call first builds its path from the caller's namespace and key and returns
 * that error at once, so nothing is sent for a name the path helpers reject. The two reads then
 * test a send error, a failing status, an unreadable envelope and an error inside the envelope, in
 * that order. Put and delete stop after the status and share write_outcome.
 */
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/readers.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::api::client";

// The wording by which put and delete differ inside write_outcome. The members are views, so the
// text behind them must outlive the call, as the string literals passed in this file do.
struct WriteTexts {
  std::string_view operation;  // "put"
  std::string_view failed;     // "KV put failed"
  std::string_view done;       // "KV put successful"
};

// A write is status-only: any 2xx reply is success, whatever its body says.
Status write_outcome(const Result<utils::http::Response>& reply, const WriteTexts& texts,
                     std::string_view ns, std::string_view key) {
  // An error from send() goes back as it came, with no log line here; only a reply with a failing
  // status is logged and wrapped as kv_failed.
  if (!reply)
    return reply.error();
  const std::string binding(ns);
  const std::string key_text(key);
  if (!reply->success()) {
    const std::string text = reply_text(*reply);
    TB_ERROR(kLogTarget, texts.failed, {"binding", binding}, {"key", key_text}, {"error", text});
    return TollError(ApiError::kv_failed(texts.operation, text));
  }
  TB_DEBUG(kLogTarget, texts.done, {"binding", binding}, {"key", key_text});
  return ok_status();
}

}  // namespace

Result<KvListResult> TollbrookServiceClient::kv_list(std::string_view ns,
                                                     const std::optional<std::string>& prefix,
                                                     const std::optional<std::string>& cursor,
                                                     std::optional<std::int64_t> limit) const {
  auto segment = path_segment(ns, "namespace");
  if (!segment)
    return segment.error();
  Query query;
  query.text("prefix", prefix);
  query.text("cursor", cursor);
  query.number("limit", limit);
  auto reply = send({"GET", base_url_ + "/kv/" + *segment + "/keys" + query.suffix()});
  if (!reply)
    return reply.error();
  const std::string binding(ns);
  if (!reply->success()) {
    const std::string text = reply_text(*reply);
    TB_ERROR(kLogTarget, "KV list failed", {"binding", binding}, {"error", text});
    return TollError(ApiError::kv_failed("list", text));
  }
  auto envelope = read_envelope<KvListResult>(reply->body);
  // The status was already accepted, so a body that cannot be read as the envelope gets its own
  // error instead of kv_failed.
  if (!envelope)
    return undecodable_reply();
  auto& e = envelope.value();
  // An accepted status can still carry an error in the envelope. It is tested before the data, so
  // a reply holding both counts as a failure.
  if (e.error) {
    TB_ERROR(kLogTarget, "KV list returned error", {"binding", binding}, {"error", *e.error});
    return TollError(ApiError::kv_failed("list", *e.error));
  }
  if (!e.data)
    return TollError(ApiError::no_data());
  return std::move(*e.data);
}

Result<JsonValue> TollbrookServiceClient::kv_get(std::string_view ns, std::string_view key) const {
  auto path = item_path("kv", ns, "namespace", "values", key);
  if (!path)
    return path.error();
  auto reply = send({"GET", base_url_ + *path});
  if (!reply)
    return reply.error();
  const std::string binding(ns);
  const std::string key_text(key);
  if (!reply->success()) {
    const std::string text = reply_text(*reply);
    TB_ERROR(kLogTarget, "KV get failed", {"binding", binding}, {"key", key_text}, {"error", text});
    return TollError(ApiError::kv_failed("get", text));
  }
  auto envelope = read_envelope<KvGetResult>(reply->body);
  if (!envelope)
    return undecodable_reply();
  auto& e = envelope.value();
  if (e.error) {
    TB_ERROR(kLogTarget, "KV get returned error", {"binding", binding}, {"key", key_text},
             {"error", *e.error});
    return TollError(ApiError::kv_failed("get", *e.error));
  }
  // Missing data is a successful read of JSON null here, while kv_list turns the same case into a
  // no_data error.
  if (!e.data)
    return JsonValue::null();
  return std::move(e.data->value);
}

Status TollbrookServiceClient::kv_put(std::string_view ns, std::string_view key,
                                      std::string_view value) const {
  auto path = item_path("kv", ns, "namespace", "values", key);
  if (!path)
    return path.error();
  // The value goes out as a JSON string whatever it contains: the text 5 is sent as {"value":"5"},
  // not as a number.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["value"] = std::string(value);
  return write_outcome(send(utils::http::Request::json("PUT", base_url_ + *path, body)),
                       {"put", "KV put failed", "KV put successful"}, ns, key);
}

Status TollbrookServiceClient::kv_delete(std::string_view ns, std::string_view key) const {
  auto path = item_path("kv", ns, "namespace", "values", key);
  if (!path)
    return path.error();
  return write_outcome(send(utils::http::Request::json_marked("DELETE", base_url_ + *path)),
                       {"delete", "KV delete failed", "KV delete successful"}, ns, key);
}

}  // namespace tollbrook::wrangler::api
