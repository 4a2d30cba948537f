#pragma once

// Strict readers of inspection-API replies: exact keys, unknown keys skipped,
// a repeated key or a missing required key fails the whole reply, integer
// fields take JSON integers only.

#include "utils/strict_json.hpp"
#include "wrangler/api/observability_types.hpp"
#include "wrangler/api/queue_types.hpp"
#include "wrangler/api/types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::api {

// Reads a whole reply body as the envelope of T. Instantiated for
// D1QueryResult, std::vector<std::string>, KvListResult, KvGetResult,
// R2ListResult, R2Object, LogsResult, TracesResult, std::vector<BindingTrace>,
// TraceStats, StatusData, BatchResult, QueueLogsResult, WorkflowCreateResult
// and WorkflowStatus.
template <class T>
utils::strict_json::Parsed<ApiResponse<T>> read_envelope(std::string_view body);

// An R2 object's time may come under three keys; any two of them in one
// object count as the same key twice.
bool read_value(utils::schema::ValueSource& source, R2Object& out);

}  // namespace tollbrook::wrangler::api

namespace tollbrook::utils::schema {
template <>
const RecordShape& shape_of<wrangler::api::D1Meta>();
template <>
const RecordShape& shape_of<wrangler::api::D1QueryResult>();
template <>
const RecordShape& shape_of<wrangler::api::KvKeyInfo>();
template <>
const RecordShape& shape_of<wrangler::api::KvListResult>();
template <>
const RecordShape& shape_of<wrangler::api::KvGetResult>();
template <>
const RecordShape& shape_of<wrangler::api::R2HttpMetadata>();
template <>
const RecordShape& shape_of<wrangler::api::R2ListResult>();
}  // namespace tollbrook::utils::schema
