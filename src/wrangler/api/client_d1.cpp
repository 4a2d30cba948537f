/*
 * Runs SQL and lists tables through the inspection API's D1 routes. Both methods turn the database
 * name into a path segment, send one request and test the reply in layers: transport, status,
 * decoding, then the envelope's fields. d1_query goes by the envelope's error and data, while
 * d1_get_tables lets its success flag decide.
 */
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/readers.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::api::client";
}

Result<D1QueryResult> TollbrookServiceClient::d1_query(
    std::string_view database, std::string_view sql,
    const std::optional<std::vector<nlohmann::json>>& params) const {
  // A name that path_segment refuses ends the call before a request is made.
  auto segment = path_segment(database, "database");
  if (!segment)
    return segment.error();
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["sql"] = std::string(sql);
  // The key is sent even without parameters: absent and empty params both give "params":[].
  body["params"] = nlohmann::ordered_json::array();
  if (params) {
    for (const auto& value : *params)
      body["params"].push_back(nlohmann::ordered_json(value));
  }
  auto reply =
      send(utils::http::Request::json("POST", base_url_ + "/d1/" + *segment + "/query", body));
  if (!reply)
    return reply.error();
  if (!reply->success()) {
    const std::string text = reply_text(*reply);
    TB_ERROR(kLogTarget, "D1 query failed", {"binding", std::string(database)}, {"error", text});
    return TollError(ApiError::d1_query_failed(text));
  }
  auto envelope = read_envelope<D1QueryResult>(reply->body);
  if (!envelope)
    return undecodable_reply();
  // A 2xx reply can still report a failed query. The error is tested before the data, so an
  // envelope holding both counts as failed.
  if (envelope.value().error) {
    const std::string& text = *envelope.value().error;
    TB_ERROR(kLogTarget, "D1 query returned error", {"binding", std::string(database)},
             {"error", text});
    return TollError(ApiError::d1_query_failed(text));
  }
  // Reached when the envelope has neither error nor data, whatever its success flag says.
  if (!envelope.value().data)
    return TollError(ApiError::no_data());
  return std::move(*envelope.value().data);
}

Result<std::vector<std::string>> TollbrookServiceClient::d1_get_tables(
    std::string_view database) const {
  auto segment = path_segment(database, "database");
  if (!segment)
    return segment.error();
  auto reply = send({"GET", base_url_ + "/d1/" + *segment + "/tables"});
  if (!reply)
    return reply.error();
  if (!reply->success()) {
    const std::string text = reply_text(*reply);
    TB_ERROR(kLogTarget, "D1 get tables failed", {"binding", std::string(database)},
             {"error", text});
    return TollError(ApiError::d1_failed("get_tables", text));
  }
  auto envelope = read_envelope<std::vector<std::string>>(reply->body);
  if (!envelope)
    return undecodable_reply();
  auto& e = envelope.value();
  // Success without data means an empty list here, where d1_query would return the no-data error.
  // An error text next to a true flag is not looked at.
  if (e.success)
    return e.data ? std::move(*e.data) : std::vector<std::string>{};
  // A failure without a text gets a fixed one, and no log line is written for it.
  if (!e.error)
    return TollError(ApiError::d1_failed("get_tables", "Unknown error"));
  TB_ERROR(kLogTarget, "D1 get tables returned error", {"binding", std::string(database)},
           {"error", *e.error});
  return TollError(ApiError::d1_failed("get_tables", *e.error));
}

}  // namespace tollbrook::wrangler::api
