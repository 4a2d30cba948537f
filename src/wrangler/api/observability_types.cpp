/*
 * Turns request-log, trace and statistics records into JSON. The to_json overloads build an
 * ordered tree and call on one another through the JSON library, so assigning a vector of records
 * converts each element with its own overload. LogsResult also has json_text, which appends the
 * same document straight to a string. Those two routes share no list of keys, so a change to a
 * RequestLog field or to the key order must be made in both.
 */
#include "wrangler/api/observability_types.hpp"

#include "utils/json_text.hpp"

namespace tollbrook::wrangler::api {

namespace {

using Json = nlohmann::ordered_json;

// An absent value becomes null instead of dropping the key, so readers find the same set of keys
// in each record.
template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// HeaderMap is a std::map, so names come out sorted, in the same order as in append_headers.
// Starting from an object makes an empty map {} and not null.
Json headers_json(const HeaderMap& headers) {
  Json j = Json::object();
  for (const auto& [name, value] : headers)
    j[name] = value;
  return j;
}

}  // namespace

// The key order of the output is the order of these assignments, and json_text has to follow it.
void to_json(Json& j, const RequestLog& v) {
  j = Json::object();
  j["id"] = v.id;
  j["requestId"] = v.request_id;
  j["timestamp"] = v.timestamp;
  j["method"] = v.method;
  j["url"] = v.url;
  j["path"] = v.path;
  j["status"] = v.status;
  j["statusText"] = v.status_text;
  j["duration"] = v.duration;
  j["requestHeaders"] = headers_json(v.request_headers);
  j["responseHeaders"] = headers_json(v.response_headers);
  j["requestBody"] = optional_json(v.request_body);
  j["responseBody"] = optional_json(v.response_body);
  j["error"] = optional_json(v.error);
}

void to_json(Json& j, const LogsResult& v) {
  j = Json::object();
  j["logs"] = v.logs;
  j["total"] = v.total;
}

namespace {
// The comma is written ahead of each pair but the first, so two headers give {"a":"1","b":"2"} and
// an empty map gives {}.
void append_headers(std::string& out, const HeaderMap& headers) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first)
      out += ',';
    first = false;
    utils::append_json_string(out, name);
    out += ':';
    utils::append_json_string(out, value);
  }
  out += '}';
}
}  // namespace

// Writes all punctuation by hand and leaves the values to the append helpers. An empty log with
// total 0 gives {"logs":[],"total":0}.
std::string json_text(const LogsResult& v) {
  std::string out = "{\"logs\":[";
  for (std::size_t i = 0; i < v.logs.size(); ++i) {
    const RequestLog& log = v.logs[i];
    // The separator is part of the opening text: the first record starts with {"id": and later
    // ones with ,{"id":.
    out += i == 0 ? "{\"id\":" : ",{\"id\":";
    utils::append_json_string(out, log.id);
    out += ",\"requestId\":";
    utils::append_json_string(out, log.request_id);
    out += ",\"timestamp\":";
    utils::append_json_number(out, log.timestamp);
    out += ",\"method\":";
    utils::append_json_string(out, log.method);
    out += ",\"url\":";
    utils::append_json_string(out, log.url);
    out += ",\"path\":";
    utils::append_json_string(out, log.path);
    out += ",\"status\":";
    // The 16-bit status is widened explicitly to the unsigned 64-bit type that duration already
    // has.
    utils::append_json_number(out, std::uint64_t{log.status});
    out += ",\"statusText\":";
    utils::append_json_string(out, log.status_text);
    out += ",\"duration\":";
    utils::append_json_number(out, log.duration);
    out += ",\"requestHeaders\":";
    append_headers(out, log.request_headers);
    out += ",\"responseHeaders\":";
    append_headers(out, log.response_headers);
    out += ",\"requestBody\":";
    utils::append_json_optional(out, log.request_body);
    out += ",\"responseBody\":";
    utils::append_json_optional(out, log.response_body);
    out += ",\"error\":";
    utils::append_json_optional(out, log.error);
    out += '}';
  }
  out += "],\"total\":";
  // The record's own total, not the number of entries written above; the two need not agree.
  utils::append_json_number(out, v.total);
  out += '}';
  return out;
}

// One record type serves all kinds of binding. The fields from sql onward are optional and go out
// as null when unset, so a reader should test for null and not for a missing key.
void to_json(Json& j, const BindingTrace& v) {
  j = Json::object();
  j["id"] = v.id;
  j["requestId"] = v.request_id;
  j["timestamp"] = v.timestamp;
  j["duration"] = v.duration;
  j["type"] = v.type;
  j["binding"] = v.binding;
  j["operation"] = v.operation;
  j["sql"] = optional_json(v.sql);
  j["rowCount"] = optional_json(v.row_count);
  j["rowsWritten"] = optional_json(v.rows_written);
  j["key"] = optional_json(v.key);
  // Three states reach the reader: true, false, and null when no hit or miss was recorded.
  j["hit"] = optional_json(v.hit);
  j["size"] = optional_json(v.size);
  j["objectKey"] = optional_json(v.object_key);
  j["contentLength"] = optional_json(v.content_length);
  j["messageCount"] = optional_json(v.message_count);
  j["doId"] = optional_json(v.do_id);
  j["doMethod"] = optional_json(v.do_method);
  j["model"] = optional_json(v.model);
  j["inputTokens"] = optional_json(v.input_tokens);
  j["outputTokens"] = optional_json(v.output_tokens);
  j["aiInput"] = optional_json(v.ai_input);
  j["aiOutput"] = optional_json(v.ai_output);
  j["error"] = optional_json(v.error);
}

void to_json(Json& j, const TracesResult& v) {
  j = Json::object();
  j["traces"] = v.traces;
  j["count"] = v.count;
}

void to_json(Json& j, const TraceTypeStats& v) {
  j = Json::object();
  j["count"] = v.count;
  j["totalDuration"] = v.total_duration;
  j["errors"] = v.errors;
}

// The same three figures as TraceTypeStats, followed by the binding's type, since here the map key
// is the binding's name.
void to_json(Json& j, const TraceBindingStats& v) {
  j = Json::object();
  j["count"] = v.count;
  j["totalDuration"] = v.total_duration;
  j["errors"] = v.errors;
  j["type"] = v.type;
}

// Both maps are built as objects first, so an empty one is written as {} and not as null. Their
// entries come out sorted by name, because the sources are std::map.
void to_json(Json& j, const TraceStats& v) {
  j = Json::object();
  Json by_type = Json::object();
  for (const auto& [name, stats] : v.by_type)
    by_type[name] = stats;
  Json by_binding = Json::object();
  for (const auto& [name, stats] : v.by_binding)
    by_binding[name] = stats;
  j["byType"] = std::move(by_type);
  j["byBinding"] = std::move(by_binding);
  j["totalTraces"] = v.total_traces;
  j["totalDuration"] = v.total_duration;
  j["kvHits"] = v.kv_hits;
  j["kvMisses"] = v.kv_misses;
  j["requestCount"] = v.request_count;
}

}  // namespace tollbrook::wrangler::api
