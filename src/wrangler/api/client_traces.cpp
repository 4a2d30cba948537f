/*
 * Reads binding traces and their statistics, and drives the profiling switch, over HTTP. The reads
 * pass the reply to a frame helper that extracts the data, with a callback that words the failure
 * and, for two of them, logs it as well. The clear, enable and disable commands go through
 * switch_outcome, which judges them by status alone.
 */
#include "logging/log.hpp"
#include "utils/errors.hpp"
#include "wrangler/api/client.hpp"
#include "wrangler/api/client_frame.hpp"
#include "wrangler/api/url.hpp"

namespace tollbrook::wrangler::api {

namespace {
constexpr std::string_view kLogTarget = "tollbrook_lib::wrangler::api::client";

// A switch or clear call: status only, a debug line once the server agreed.
Status switch_outcome(const Result<utils::http::Response>& reply, std::string_view failed,
                      std::string_view done) {
  auto outcome = frame::status_only(reply, frame::request_failed(failed));
  if (outcome)
    TB_DEBUG(kLogTarget, std::string(done));
  // A failure is passed on without a log line here, so the returned error is the only report of
  // it.
  return outcome;
}
}  // namespace

Result<TracesResult> TollbrookServiceClient::get_traces(std::string_view request_id) const {
  // One path segment whatever the id holds; "." and ".." would climb a level.
  auto segment = TB_TRY(path_segment(request_id, "requestId"));
  // The callback below holds this copy by reference, so it must be declared ahead of the call and
  // the callback must not be kept beyond this function.
  const std::string id(request_id);
  return frame::data_only<TracesResult>(
      send({"GET", base_url_ + "/traces/" + segment}), [&id](const std::string& text) {
        TB_ERROR(kLogTarget, "Get traces failed", {"request_id", id}, {"error", text});
        // The log line keeps the text in a field of its own, while the returned error joins it to
        // the prefix: "timeout" gives "Get traces failed: timeout".
        return TollError(ApiError::request_failed("Get traces failed: " + text));
      });
}

// The data of this reply is the bare list of traces, not the record with a count that get_traces
// returns.
Result<std::vector<BindingTrace>> TollbrookServiceClient::get_all_traces() const {
  return frame::data_only<std::vector<BindingTrace>>(send({"GET", base_url_ + "/traces/all"}),
                                                     frame::request_failed("Get traces failed: "));
}

// Statistics come from "/traces" itself; a further segment selects something else, such as the
// traces of one request.
Result<TraceStats> TollbrookServiceClient::get_trace_stats() const {
  return frame::data_only<TraceStats>(
      send({"GET", base_url_ + "/traces"}), [](const std::string& text) {
        TB_ERROR(kLogTarget, "Get trace stats failed", {"error", text});
        return TollError(ApiError::request_failed("Get trace stats failed: " + text));
      });
}

Status TollbrookServiceClient::clear_traces() const {
  return switch_outcome(
      send(frame::bodiless("POST", base_url_ + "/traces/clear")),
      "Clear traces failed: ", "Traces cleared successfully");
}

// Takes the whole envelope instead of using data_only, because missing data has a meaning here and
// must not become an error.
Result<bool> TollbrookServiceClient::get_profiling_status() const {
  auto envelope =
      TB_TRY(frame::envelope<StatusData>(send({"GET", base_url_ + "/traces/profiling/status"}),
                                         frame::request_failed("Get profiling status failed: ")));
  // No data reads as "off": the switch is off until someone turns it on.
  return envelope.data ? envelope.data->enabled : false;
}

Status TollbrookServiceClient::enable_profiling() const {
  return switch_outcome(
      send(frame::bodiless("POST", base_url_ + "/traces/profiling/enable")),
      "Enable profiling failed: ", "Profiling enabled successfully");
}

// Success means the server accepted the command; the resulting state is not read back.
// get_profiling_status does that.
Status TollbrookServiceClient::disable_profiling() const {
  return switch_outcome(
      send(frame::bodiless("POST", base_url_ + "/traces/profiling/disable")),
      "Disable profiling failed: ", "Profiling disabled successfully");
}

}  // namespace tollbrook::wrangler::api
