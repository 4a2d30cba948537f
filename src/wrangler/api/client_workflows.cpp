/*
 * Creates workflow instances, reads their status, and pauses, resumes or terminates them over
 * HTTP. Each call builds its path with workflow_path, and a rejected name ends the call before
 * anything is sent. Create and get-status decode an envelope and pass it to error_first, while the
 * three control commands share control_outcome and need only the status. Both routes use
 * logged_failure as their callback, so a failed reply is logged with the binding and, where there
 * is one, the instance id.
 */
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/client_frame.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {

constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::api::client";

// "/workflows/{binding}" and, with an id, "/{instanceId}", both as segments.
Result<std::string> workflow_path(std::string_view binding,
                                  std::optional<std::string_view> instance_id = std::nullopt) {
  // Binding "ORDERS" with id "42" gives "/workflows/ORDERS/42", to which callers append an action
  // such as "/pause". Each name is encoded separately, so the slashes between them are the only
  // ones added here.
  std::string path = "/workflows/" + TB_TRY(path_segment(binding, "binding"));
  if (instance_id)
    path += "/" + TB_TRY(path_segment(*instance_id, "instanceId"));
  return path;
}

// Checks the level before emitting, but the fields are passed by value, so callers pay for
// building them even when the level is off.
void note(logging::Level level, std::string_view message, logging::Fields fields) {
  if (logging::enabled(level, kLogTarget))
    logging::emit(level, kLogTarget, message, std::move(fields));
}

// Filled by position, with done ahead of failed. Swapping the two still compiles and would log the
// wrong outcome.
struct ControlTexts {
  std::string_view operation;  // "pause"
  std::string_view done;       // "Workflow paused successfully"
  std::string_view failed;     // "Workflow pause failed"
};

// The envelope commands test "error" first, then "data"; "success" decides nothing.
template <class T>
Result<T> error_first(Result<ApiResponse<T>> envelope, std::string_view operation,
                      std::string_view returned_error, const logging::Fields& fields) {
  // Passed on without logging, because logged_failure has already written a line for the failures
  // it was called on and a second would repeat it.
  if (!envelope)
    return envelope.error();
  if (envelope->error) {
    // The caller's fields are const and shared with the other log lines, so the error is added to
    // a copy.
    logging::Fields with = fields;
    with.emplace_back("error", *envelope->error);
    note(logging::Level::Error, returned_error, with);
    return TollError(ApiError::workflow_failed(operation, *envelope->error));
  }
  if (!envelope->data)
    return TollError(ApiError::no_data());
  return std::move(*envelope->data);
}

// The returned callback owns copies of both texts and the fields, so it stays valid after the
// arguments are gone.
frame::OnFailure logged_failure(std::string_view operation, std::string_view failed,
                                logging::Fields fields) {
  return [operation = std::string(operation), failed = std::string(failed),
          fields = std::move(fields)](const std::string& text) {
    // A fresh copy for each call keeps the captured fields unchanged, so a repeated call would not
    // carry an earlier error along.
    logging::Fields with = fields;
    with.emplace_back("error", text);
    note(logging::Level::Error, failed, with);
    return TollError(ApiError::workflow_failed(operation, text));
  };
}

}  // namespace

Result<WorkflowCreateResult> TollbrookServiceClient::workflow_create(
    std::string_view binding, const nlohmann::json& payload) const {
  const auto path = TB_TRY(workflow_path(binding)) + "/create";
  const logging::Fields fields = {{"binding", std::string(binding)}};
  // The payload is the entire request body; it is not wrapped under a key.
  auto reply =
      send(utils::http::Request::json("POST", base_url_ + path, nlohmann::ordered_json(payload)));
  // Two log messages tell the failures apart: "Workflow create failed" comes from the callback,
  // "Workflow create returned error" from an error inside a decoded envelope.
  return error_first(frame::envelope<WorkflowCreateResult>(
                         reply, logged_failure("create", "Workflow create failed", fields)),
                     "create", "Workflow create returned error", fields);
}

Result<WorkflowStatus> TollbrookServiceClient::workflow_get_status(
    std::string_view binding, std::string_view instance_id) const {
  const auto path = TB_TRY(workflow_path(binding, instance_id)) + "/status";
  const logging::Fields fields = {{"binding", std::string(binding)},
                                  {"instance_id", std::string(instance_id)}};
  auto reply = send({"GET", base_url_ + path});
  // WorkflowStatus has an error field of its own. That one is part of the data and is returned in
  // a successful result; only an error on the envelope makes this call fail.
  return error_first(frame::envelope<WorkflowStatus>(
                         reply, logged_failure("get_status", "Workflow get status failed", fields)),
                     "get_status", "Workflow get status returned error", fields);
}

namespace {

Status control_outcome(const Result<utils::http::Response>& reply, const ControlTexts& texts,
                       std::string_view binding, std::string_view instance_id) {
  const logging::Fields fields = {{"binding", std::string(binding)},
                                  {"instance_id", std::string(instance_id)}};
  // Returns from here on failure, after the callback has had its chance to log, so the debug line
  // below is written only for an accepted command.
  TB_TRY_STATUS(frame::status_only(reply, logged_failure(texts.operation, texts.failed, fields)));
  note(logging::Level::Debug, texts.done, fields);
  return ok_status();
}

}  // namespace

Status TollbrookServiceClient::workflow_pause(std::string_view binding,
                                              std::string_view instance_id) const {
  const auto path = TB_TRY(workflow_path(binding, instance_id)) + "/pause";
  return control_outcome(send(frame::bodiless("POST", base_url_ + path)),
                         {"pause", "Workflow paused successfully", "Workflow pause failed"},
                         binding, instance_id);
}

Status TollbrookServiceClient::workflow_resume(std::string_view binding,
                                               std::string_view instance_id) const {
  const auto path = TB_TRY(workflow_path(binding, instance_id)) + "/resume";
  return control_outcome(send(frame::bodiless("POST", base_url_ + path)),
                         {"resume", "Workflow resumed successfully", "Workflow resume failed"},
                         binding, instance_id);
}

Status TollbrookServiceClient::workflow_terminate(std::string_view binding,
                                                  std::string_view instance_id) const {
  // Terminate has no action suffix: it is a DELETE on the instance path itself, where pause and
  // resume are POSTs to a path below it.
  const auto path = TB_TRY(workflow_path(binding, instance_id));
  return control_outcome(
      send(frame::bodiless("DELETE", base_url_ + path)),
      {"terminate", "Workflow terminated successfully", "Workflow terminate failed"}, binding,
      instance_id);
}

}  // namespace tollbrook::wrangler::api
