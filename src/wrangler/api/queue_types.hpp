#pragma once

// Wire records of the queue, cron and workflow routes. Keys are the same in
// both directions; toward the page every field is written in declaration
// order, an absent optional one as null.

#include "utils/record_schema.hpp"
#include "utils/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::wrangler::api {

struct QueueMessageLog {
  std::string id;
  std::int64_t timestamp = 0;
  std::string queue;
  std::string message_id;
  std::string body;
  std::uint32_t attempts = 0;
};

struct QueueLogsResult {
  std::vector<QueueMessageLog> messages;
  std::uint64_t total = 0;
};

struct WorkflowStatus {
  std::string status;
  std::optional<utils::strict_json::Value> output;
  std::optional<std::string> error;
};

struct WorkflowCreateResult {
  std::string id;
  WorkflowStatus status;
};

// One listed instance; built from the local state files, never read.
struct WorkflowInstance {
  std::string id;
  std::string binding;
  std::int64_t created_at = 0;  // milliseconds since the epoch
  WorkflowStatus status;
};

// Read by the client only; they never reach the page.
struct BatchResult {
  std::int64_t count = 0;
};
struct TriggerResult {
  bool success = false;
  std::optional<std::string> error;
};

void to_json(nlohmann::ordered_json& j, const QueueMessageLog& v);
void to_json(nlohmann::ordered_json& j, const QueueLogsResult& v);
void to_json(nlohmann::ordered_json& j, const WorkflowStatus& v);
void to_json(nlohmann::ordered_json& j, const WorkflowCreateResult& v);
void to_json(nlohmann::ordered_json& j, const WorkflowInstance& v);

}  // namespace tollbrook::wrangler::api

namespace tollbrook::utils::schema {
template <>
const RecordShape& shape_of<wrangler::api::QueueMessageLog>();
template <>
const RecordShape& shape_of<wrangler::api::QueueLogsResult>();
template <>
const RecordShape& shape_of<wrangler::api::WorkflowStatus>();
template <>
const RecordShape& shape_of<wrangler::api::WorkflowCreateResult>();
template <>
const RecordShape& shape_of<wrangler::api::BatchResult>();
template <>
const RecordShape& shape_of<wrangler::api::TriggerResult>();
}  // namespace tollbrook::utils::schema
