#pragma once

// Wire records of the request log, the binding traces and the profiling
// switch. Keys are camel case in both directions; toward the page every field
// is written in declaration order, an absent optional one as null.

#include "utils/record_schema.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::api {

using HeaderMap = std::map<std::string, std::string>;

struct RequestLog {
  std::string id;
  std::string request_id;
  std::int64_t timestamp = 0;
  std::string method;
  std::string url;  // empty when absent
  std::string path;
  std::uint16_t status = 0;
  std::string status_text;  // empty when absent
  std::uint64_t duration = 0;
  HeaderMap request_headers;
  HeaderMap response_headers;
  std::optional<std::string> request_body;
  std::optional<std::string> response_body;
  std::optional<std::string> error;
};

struct LogsResult {
  std::vector<RequestLog> logs;
  std::uint64_t total = 0;
};

struct BindingTrace {
  std::string id;
  std::string request_id;
  std::int64_t timestamp = 0;
  std::int64_t duration = 0;
  std::string type;
  std::string binding;
  std::string operation;
  std::optional<std::string> sql;
  std::optional<std::int64_t> row_count;
  std::optional<std::int64_t> rows_written;
  std::optional<std::string> key;
  std::optional<bool> hit;
  std::optional<std::int64_t> size;
  std::optional<std::string> object_key;
  std::optional<std::int64_t> content_length;
  std::optional<std::int64_t> message_count;
  std::optional<std::string> do_id;
  std::optional<std::string> do_method;
  std::optional<std::string> model;
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::optional<std::string> ai_input;
  std::optional<std::string> ai_output;
  std::optional<std::string> error;
};

struct TracesResult {
  std::vector<BindingTrace> traces;
  std::uint64_t count = 0;
};

struct TraceTypeStats {
  std::int64_t count = 0;
  std::int64_t total_duration = 0;
  std::int64_t errors = 0;
};

struct TraceBindingStats {
  std::int64_t count = 0;
  std::int64_t total_duration = 0;
  std::int64_t errors = 0;
  std::string type;
};

struct TraceStats {
  std::map<std::string, TraceTypeStats> by_type;
  std::map<std::string, TraceBindingStats> by_binding;
  std::int64_t total_traces = 0;
  std::int64_t total_duration = 0;
  std::int64_t kv_hits = 0;
  std::int64_t kv_misses = 0;
  std::int64_t request_count = 0;
};

// The payload of the profiling-status reply; it never leaves the client.
struct StatusData {
  bool enabled = false;
};

void to_json(nlohmann::ordered_json& j, const RequestLog& v);
void to_json(nlohmann::ordered_json& j, const LogsResult& v);
void to_json(nlohmann::ordered_json& j, const BindingTrace& v);
void to_json(nlohmann::ordered_json& j, const TracesResult& v);
void to_json(nlohmann::ordered_json& j, const TraceTypeStats& v);
void to_json(nlohmann::ordered_json& j, const TraceBindingStats& v);
void to_json(nlohmann::ordered_json& j, const TraceStats& v);

// The text dump_json gives for to_json(), written without building the tree:
// a full request log is large.
std::string json_text(const LogsResult& v);

}  // namespace tollbrook::wrangler::api

namespace tollbrook::utils::schema {
template <>
const RecordShape& shape_of<wrangler::api::RequestLog>();
template <>
const RecordShape& shape_of<wrangler::api::LogsResult>();
template <>
const RecordShape& shape_of<wrangler::api::BindingTrace>();
template <>
const RecordShape& shape_of<wrangler::api::TracesResult>();
template <>
const RecordShape& shape_of<wrangler::api::TraceTypeStats>();
template <>
const RecordShape& shape_of<wrangler::api::TraceBindingStats>();
template <>
const RecordShape& shape_of<wrangler::api::TraceStats>();
template <>
const RecordShape& shape_of<wrangler::api::StatusData>();
}  // namespace tollbrook::utils::schema
