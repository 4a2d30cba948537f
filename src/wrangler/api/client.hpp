#pragma once

// Client of the inspection API served by the wrapper worker under /__tollbrook.
// One method call is one HTTP exchange, never retried. A transport failure, a
// time-out or an undecodable 2xx reply is `TollError::http`; a non-2xx reply
// or an envelope that reports an error is the method's `ApiError` carrying
// the reply's text.

#include "utils/error.hpp"
#include "utils/http_client.hpp"
#include "wrangler/api/observability_types.hpp"
#include "wrangler/api/queue_types.hpp"
#include "wrangler/api/types.hpp"
#include "wrangler/dev_address.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollbrook::wrangler::api {

// An object's bytes as read, maybe cut short at a limit.
struct ObjectBody {
  std::string bytes;
  bool truncated = false;                  // more than the limit arrived
  std::optional<std::uint64_t> announced;  // the length the server announced
};

// What an object read into a sink came to.
struct ObjectRead {
  std::uint64_t size = 0;                  // the bytes handed to the sink
  bool truncated = false;                  // more than the limit arrived
  std::optional<std::uint64_t> announced;  // the length the server announced
};

// A request for a Durable Object's own fetch(), as the user wrote it.
struct DoFetchRequest {
  std::string method;  // GET, POST, PUT, DELETE or PATCH
  std::string path;    // begins with "/"; may carry a query
  std::optional<std::string> body;
  std::string content_type;
};

class TollbrookServiceClient {
 public:
  static constexpr utils::http::Timeouts kTimeouts{std::chrono::seconds(30),
                                                   std::chrono::seconds(5)};

  // `secret` is the server's per-start secret, sent with every request.
  TollbrookServiceClient(std::uint16_t port, std::string secret,
                         utils::http::Timeouts timeouts = kTimeouts);
  // A dev server with its own scheme or address (`ip`, `local_protocol`).
  TollbrookServiceClient(std::uint16_t port, std::string secret, const DevServerAddress& address,
                         utils::http::Timeouts timeouts = kTimeouts);
  // The same, with the calls going through `http` (its time-outs and pool).
  TollbrookServiceClient(std::uint16_t port, std::string secret, utils::http::Client http);
  TollbrookServiceClient(std::uint16_t port, std::string secret, const DevServerAddress& address,
                         utils::http::Client http);

  std::uint16_t port() const { return port_; }
  const std::string& base_url() const { return base_url_; }

  // D1
  Result<D1QueryResult> d1_query(std::string_view database, std::string_view sql,
                                 const std::optional<std::vector<nlohmann::json>>& params) const;
  Result<std::vector<std::string>> d1_get_tables(std::string_view database) const;

  // KV
  Result<KvListResult> kv_list(std::string_view ns, const std::optional<std::string>& prefix,
                               const std::optional<std::string>& cursor,
                               std::optional<std::int64_t> limit) const;
  // The stored value; null when the reply carries no data.
  Result<JsonValue> kv_get(std::string_view ns, std::string_view key) const;
  Status kv_put(std::string_view ns, std::string_view key, std::string_view value) const;
  Status kv_delete(std::string_view ns, std::string_view key) const;

  // R2
  Result<R2ListResult> r2_list(std::string_view bucket, const std::optional<std::string>& prefix,
                               const std::optional<std::string>& cursor,
                               const std::optional<std::string>& delimiter,
                               std::optional<std::int64_t> limit) const;
  // The object's raw bytes; with a limit, reading stops after `limit + 1` bytes.
  Result<ObjectBody> r2_get(std::string_view bucket, std::string_view key,
                            std::optional<std::uint64_t> limit = std::nullopt) const;
  // The same read with the bytes handed to `sink` as they arrive; a failure
  // reply's text still makes the `R2Failed` error.
  Result<ObjectRead> r2_read(std::string_view bucket, std::string_view key,
                             std::optional<std::uint64_t> limit, utils::http::BodySink& sink) const;
  Result<R2Object> r2_put(std::string_view bucket, std::string_view key, std::string body,
                          const std::optional<std::string>& content_type) const;
  Status r2_delete(std::string_view bucket, std::string_view key) const;

  // Durable Objects (client_do.cpp): the request goes to the fetch() of the
  // instance with hexadecimal id `instance_id` in namespace `binding`. Any
  // status is the object's answer; at most `max_body` + 1 body bytes are read.
  Result<utils::http::Response> do_fetch(std::string_view binding, std::string_view instance_id,
                                         const DoFetchRequest& request,
                                         std::uint64_t max_body) const;

  // Request log (client_logs.cpp); 100 entries when no limit is given.
  Result<LogsResult> get_logs(std::optional<std::uint32_t> limit,
                              const std::optional<std::string>& method,
                              std::optional<std::uint32_t> status,
                              const std::optional<std::string>& path,
                              std::optional<std::int64_t> since) const;
  Status clear_logs() const;

  // Binding traces and the profiling switch (client_traces.cpp).
  Result<TracesResult> get_traces(std::string_view request_id) const;
  // Every stored trace, newest first: the page reads these through the
  // backend, which holds the API's secret.
  Result<std::vector<BindingTrace>> get_all_traces() const;
  Result<TraceStats> get_trace_stats() const;
  Status clear_traces() const;
  Result<bool> get_profiling_status() const;
  Status enable_profiling() const;
  Status disable_profiling() const;

  // Queues and crons (client_queues.cpp). Names travel as path segments.
  Status queue_send(std::string_view queue, const nlohmann::json& message) const;
  // The count the API reports; 0 when the reply carries no data.
  Result<std::int64_t> queue_send_batch(std::string_view queue,
                                        const std::vector<nlohmann::json>& messages) const;
  // 100 entries when no limit is given.
  Result<QueueLogsResult> get_queue_logs(std::optional<std::uint32_t> limit,
                                         const std::optional<std::string>& queue) const;
  Status clear_queue_logs() const;
  Status trigger_cron(std::string_view cron) const;

  // Workflows (client_workflows.cpp).
  Result<WorkflowCreateResult> workflow_create(std::string_view binding,
                                               const nlohmann::json& payload) const;
  Result<WorkflowStatus> workflow_get_status(std::string_view binding,
                                             std::string_view instance_id) const;
  Status workflow_pause(std::string_view binding, std::string_view instance_id) const;
  Status workflow_resume(std::string_view binding, std::string_view instance_id) const;
  Status workflow_terminate(std::string_view binding, std::string_view instance_id) const;

 private:
  // Taken by value: a large body (an upload) is moved, not copied.
  Result<utils::http::Response> send(utils::http::Request request) const;
  Result<utils::http::Response> r2_fetch(std::string_view bucket, std::string_view key,
                                         std::optional<std::uint64_t> limit,
                                         utils::http::BodySink* sink) const;

  std::uint16_t port_;
  std::string base_url_;
  std::string secret_;
  std::optional<std::string> host_header_;
  bool verify_tls_ = true;
  utils::http::Client http_;
};

// The text of a failure reply, fit for JSON and for the log.
std::string reply_text(const utils::http::Response& response);
// The failure for a 2xx body that does not decode.
TollError undecodable_reply();

}  // namespace tollbrook::wrangler::api
