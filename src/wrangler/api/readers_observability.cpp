/*
 * Describes how the observability replies are read: request logs, binding traces, their statistics
 * and the enabled status. Each shape_of specialization returns a table of keys and field readers,
 * built once on first call and then shared. The list records, LogsResult and TracesResult, wrap a
 * required list and a count, while TraceStats holds maps whose values are records read by name.
 * The tables hold no read state; values go straight into the record that the reader is given.
 */
#include "wrangler/api/observability_types.hpp"
#include "wrangler/api/reader_fields.hpp"

namespace tollbrook::utils::schema {

using namespace wrangler::api;
using namespace wrangler::api::fields;

// Required keys come first in each description: the missing-key test runs in
// description order, and it stays the order of the wire tables.
template <>
const RecordShape& shape_of<RequestLog>() {
  // Since missing keys are tested in this order, a log that lacks both "path" and "duration" fails
  // on "path". Moving an entry therefore changes which error is reported. The two header maps are
  // wrapped in required() because an absent map would otherwise read as empty. "url" and
  // "statusText" may be left out and then read as empty text, so a reader of the record cannot
  // tell an absent one from an empty one.
  static const RecordShape s = describe<RequestLog>(
      "RequestLog", {
                        field<&RequestLog::id>("id"),
                        field<&RequestLog::request_id>("requestId"),
                        i64<&RequestLog::timestamp>("timestamp"),
                        field<&RequestLog::method>("method"),
                        field<&RequestLog::path>("path"),
                        field<&RequestLog::status>("status"),
                        u64<&RequestLog::duration>("duration"),
                        required(field<&RequestLog::request_headers>("requestHeaders")),
                        required(field<&RequestLog::response_headers>("responseHeaders")),
                        text_or_empty<&RequestLog::url>("url"),
                        text_or_empty<&RequestLog::status_text>("statusText"),
                        field<&RequestLog::request_body>("requestBody"),
                        field<&RequestLog::response_body>("responseBody"),
                        field<&RequestLog::error>("error"),
                    });
  return s;
}

template <>
const RecordShape& shape_of<LogsResult>() {
  // u64 entries are always required, so {"logs":[]} fails for want of "total", while
  // {"logs":[],"total":0} reads as an empty result. The total is taken as sent and not compared
  // with the number of logs.
  static const RecordShape s =
      describe<LogsResult>("LogsResult", {
                                             required(field<&LogsResult::logs>("logs")),
                                             u64<&LogsResult::total>("total"),
                                         });
  return s;
}

template <>
const RecordShape& shape_of<BindingTrace>() {
  // One flat record serves traces of different kinds. Nothing in the table ties "type" to the
  // fields that go with it, so "sql" and "objectKey" are both kept if a trace sends both. The i64
  // entries take their required flag from the member's type: making a member optional in the
  // struct is enough to make its key optional here. Note that duration is signed here but an
  // unsigned count in RequestLog.
  static const RecordShape s = describe<BindingTrace>(
      "BindingTrace", {
                          field<&BindingTrace::id>("id"),
                          field<&BindingTrace::request_id>("requestId"),
                          i64<&BindingTrace::timestamp>("timestamp"),
                          i64<&BindingTrace::duration>("duration"),
                          field<&BindingTrace::type>("type"),
                          field<&BindingTrace::binding>("binding"),
                          field<&BindingTrace::operation>("operation"),
                          field<&BindingTrace::sql>("sql"),
                          i64<&BindingTrace::row_count>("rowCount"),
                          i64<&BindingTrace::rows_written>("rowsWritten"),
                          field<&BindingTrace::key>("key"),
                          field<&BindingTrace::hit>("hit"),
                          i64<&BindingTrace::size>("size"),
                          field<&BindingTrace::object_key>("objectKey"),
                          i64<&BindingTrace::content_length>("contentLength"),
                          i64<&BindingTrace::message_count>("messageCount"),
                          field<&BindingTrace::do_id>("doId"),
                          field<&BindingTrace::do_method>("doMethod"),
                          field<&BindingTrace::model>("model"),
                          i64<&BindingTrace::input_tokens>("inputTokens"),
                          i64<&BindingTrace::output_tokens>("outputTokens"),
                          field<&BindingTrace::ai_input>("aiInput"),
                          field<&BindingTrace::ai_output>("aiOutput"),
                          field<&BindingTrace::error>("error"),
                      });
  return s;
}

template <>
const RecordShape& shape_of<TracesResult>() {
  // As with the logs, the list and its count are both required and are read independently of each
  // other.
  static const RecordShape s =
      describe<TracesResult>("TracesResult", {
                                                 required(field<&TracesResult::traces>("traces")),
                                                 u64<&TracesResult::count>("count"),
                                             });
  return s;
}

template <>
const RecordShape& shape_of<TraceTypeStats>() {
  static const RecordShape s = describe<TraceTypeStats>(
      "TraceTypeStats", {
                            i64<&TraceTypeStats::count>("count"),
                            i64<&TraceTypeStats::total_duration>("totalDuration"),
                            i64<&TraceTypeStats::errors>("errors"),
                        });
  return s;
}

template <>
const RecordShape& shape_of<TraceBindingStats>() {
  // Repeats the three counts of TraceTypeStats and adds "type". The two tables share no entries,
  // so a key renamed in one has to be renamed in the other too.
  static const RecordShape s = describe<TraceBindingStats>(
      "TraceBindingStats", {
                               i64<&TraceBindingStats::count>("count"),
                               i64<&TraceBindingStats::total_duration>("totalDuration"),
                               i64<&TraceBindingStats::errors>("errors"),
                               field<&TraceBindingStats::type>("type"),
                           });
  return s;
}

template <>
const RecordShape& shape_of<TraceStats>() {
  // Both maps must be present, but {} is enough for an empty one. Each map value is read
  // completely before it is stored under its name, and one bad value fails the whole map. A name
  // that comes twice inside "byType" replaces the earlier record, unlike a repeated field key such
  // as "kvHits", which fails the reply.
  static const RecordShape s =
      describe<TraceStats>("TraceStats", {
                                             record_map<&TraceStats::by_type>("byType"),
                                             record_map<&TraceStats::by_binding>("byBinding"),
                                             i64<&TraceStats::total_traces>("totalTraces"),
                                             i64<&TraceStats::total_duration>("totalDuration"),
                                             i64<&TraceStats::kv_hits>("kvHits"),
                                             i64<&TraceStats::kv_misses>("kvMisses"),
                                             i64<&TraceStats::request_count>("requestCount"),
                                         });
  return s;
}

template <>
const RecordShape& shape_of<StatusData>() {
  // A single flag, still read through a table so that StatusData fits the same envelope as the
  // larger payloads.
  static const RecordShape s =
      describe<StatusData>("StatusData", {field<&StatusData::enabled>("enabled")});
  return s;
}

}  // namespace tollbrook::utils::schema
