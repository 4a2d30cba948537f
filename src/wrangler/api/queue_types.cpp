/*
 * Maps queue and workflow records to and from JSON. The to_json overloads write them, and the
 * shape_of specializations describe their fields by key and member. For a record that has both,
 * the key strings are spelled out twice and must be changed together. BatchResult and
 * TriggerResult have only a shape here, and WorkflowInstance has only a writer.
 */
#include "wrangler/api/queue_types.hpp"

#include "wrangler/api/reader_fields.hpp"

namespace tollbrook::wrangler::api {

using Json = nlohmann::ordered_json;

void to_json(Json& j, const QueueMessageLog& v) {
  j = Json::object();
  j["id"] = v.id;
  j["timestamp"] = v.timestamp;
  j["queue"] = v.queue;
  j["messageId"] = v.message_id;
  j["body"] = v.body;
  j["attempts"] = v.attempts;
}

// The messages are converted one by one through the overload above; an empty list is written as
// [].
void to_json(Json& j, const QueueLogsResult& v) {
  j = Json::object();
  j["messages"] = v.messages;
  j["total"] = v.total;
}

void to_json(Json& j, const WorkflowStatus& v) {
  j = Json::object();
  j["status"] = v.status;
  // The output is held in a type of its own and converted by its to_json(); both it and the error
  // become null when unset, so their keys stay present.
  j["output"] = v.output ? v.output->to_json() : Json(nullptr);
  j["error"] = v.error ? Json(*v.error) : Json(nullptr);
}

void to_json(Json& j, const WorkflowCreateResult& v) {
  j = Json::object();
  j["id"] = v.id;
  j["status"] = v.status;
}

void to_json(Json& j, const WorkflowInstance& v) {
  j = Json::object();
  j["id"] = v.id;
  j["binding"] = v.binding;
  j["createdAt"] = v.created_at;
  j["status"] = v.status;
}

}  // namespace tollbrook::wrangler::api

namespace tollbrook::utils::schema {

using namespace wrangler::api;
using namespace wrangler::api::fields;

// The shape is a function-local static: it is built on the first call, exactly once even if
// threads race for it, and the returned reference stays valid for later callers.
template <>
const RecordShape& shape_of<QueueMessageLog>() {
  static const RecordShape s = describe<QueueMessageLog>(
      "QueueMessageLog", {
                             field<&QueueMessageLog::id>("id"),
                             i64<&QueueMessageLog::timestamp>("timestamp"),
                             field<&QueueMessageLog::queue>("queue"),
                             field<&QueueMessageLog::message_id>("messageId"),
                             field<&QueueMessageLog::body>("body"),
                             field<&QueueMessageLog::attempts>("attempts"),
                         });
  return s;
}

// Only messages is wrapped in required(); total is left without that mark. The number goes through
// u64 here, where the timestamp of a message goes through i64.
template <>
const RecordShape& shape_of<QueueLogsResult>() {
  static const RecordShape s = describe<QueueLogsResult>(
      "QueueLogsResult", {
                             required(field<&QueueLogsResult::messages>("messages")),
                             u64<&QueueLogsResult::total>("total"),
                         });
  return s;
}

// These are the three keys that to_json writes for this record, so a rename on one side alone
// would break reading back what was written.
template <>
const RecordShape& shape_of<WorkflowStatus>() {
  static const RecordShape s =
      describe<WorkflowStatus>("WorkflowStatus", {
                                                     field<&WorkflowStatus::status>("status"),
                                                     field<&WorkflowStatus::output>("output"),
                                                     field<&WorkflowStatus::error>("error"),
                                                 });
  return s;
}

template <>
const RecordShape& shape_of<WorkflowCreateResult>() {
  static const RecordShape s = describe<WorkflowCreateResult>(
      "WorkflowCreateResult", {
                                  field<&WorkflowCreateResult::id>("id"),
                                  field<&WorkflowCreateResult::status>("status"),
                              });
  return s;
}

// Describes the data of the batch-send reply; queue_send_batch returns this count to its caller.
template <>
const RecordShape& shape_of<BatchResult>() {
  static const RecordShape s =
      describe<BatchResult>("BatchResult", {i64<&BatchResult::count>("count")});
  return s;
}

// trigger_cron reads this record bare, so success and error are looked up at the top level of the
// reply and not under an envelope's data.
template <>
const RecordShape& shape_of<TriggerResult>() {
  static const RecordShape s =
      describe<TriggerResult>("TriggerResult", {
                                                   field<&TriggerResult::success>("success"),
                                                   field<&TriggerResult::error>("error"),
                                               });
  return s;
}

}  // namespace tollbrook::utils::schema
