/*
 * Sends queue messages, reads and clears the queue log, and triggers cron runs over HTTP. The two
 * send calls build their path with queue_path and return its error before anything is sent. Each
 * reply goes to the frame helper that fits what the caller needs, with a callback that turns
 * failure text into a queue or cron error.
 */
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/client_frame.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {

constexpr std::uint32_t kDefaultQueuePage = 100;

// Copies the operation name into the closure, so the callback does not depend on the caller's view
// staying alive.
frame::OnFailure queue_failed(std::string_view operation) {
  return [operation = std::string(operation)](const std::string& text) {
    return TollError(ApiError::queue_failed(operation, text));
  };
}

// With queue "jobs" and suffix "/messages" this gives "/queues/jobs/messages". Only the queue name
// passes through path_segment; the suffix is appended as it stands.
Result<std::string> queue_path(std::string_view queue, std::string_view suffix) {
  auto segment = TB_TRY(path_segment(queue, "queue"));
  return "/queues/" + segment + std::string(suffix);
}

}  // namespace

Status TollbrookServiceClient::queue_send(std::string_view queue,
                                          const nlohmann::json& message) const {
  const auto path = TB_TRY(queue_path(queue, "/messages"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["contentType"] = "json";
  body["message"] = message;
  return frame::status_only(send(utils::http::Request::json("POST", base_url_ + path, body)),
                            queue_failed("send"));
}

Result<std::int64_t> TollbrookServiceClient::queue_send_batch(
    std::string_view queue, const std::vector<nlohmann::json>& messages) const {
  const auto path = TB_TRY(queue_path(queue, "/messages/batch"));
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["messages"] = nlohmann::ordered_json::array();
  // Keeps the caller's order; an empty vector still sends "messages" as an empty array.
  for (const auto& message : messages)
    body["messages"].push_back(nlohmann::ordered_json(message));
  auto envelope = TB_TRY(
      frame::envelope<BatchResult>(send(utils::http::Request::json("POST", base_url_ + path, body)),
                                   queue_failed("send_batch")));
  // The count is the one the server reports, not messages.size(), and a reply without data reads
  // as 0 instead of an error.
  return envelope.data ? envelope.data->count : 0;
}

Result<QueueLogsResult> TollbrookServiceClient::get_queue_logs(
    std::optional<std::uint32_t> limit, const std::optional<std::string>& queue) const {
  Query query;
  query.number("limit", limit.value_or(kDefaultQueuePage));
  query.text("queue", queue);
  return frame::data_only<QueueLogsResult>(
      send({"GET", base_url_ + "/queues/logs" + query.suffix()}), queue_failed("get_logs"));
}

Status TollbrookServiceClient::clear_queue_logs() const {
  return frame::status_only(send(frame::bodiless("POST", base_url_ + "/queues/logs/clear")),
                            queue_failed("clear_logs"));
}

Status TollbrookServiceClient::trigger_cron(std::string_view cron) const {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["cron"] = std::string(cron);
  // This reply is read as a bare record, not as an envelope, so its own success flag has to be
  // tested after the helper has accepted it.
  const auto result = TB_TRY(frame::bare_record<TriggerResult>(
      send(utils::http::Request::json("POST", base_url_ + "/crons/trigger", body)),
      [](const std::string& text) { return TollError(ApiError::cron_failed("trigger", text)); }));
  if (!result.success)
    return TollError(ApiError::cron_failed("trigger", result.error.value_or("Unknown error")));
  return ok_status();
}

}  // namespace tollbrook::wrangler::api
