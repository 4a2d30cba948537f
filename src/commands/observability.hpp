/*
 * Declares the commands that inspect a dev server's log, traces and profiling. Each takes the
 * project path and the shared process manager and looks the server up anew, so no call here
 * depends on an earlier one.
 */
#pragma once

// Request log, binding traces and the profiling switch of a project's running
// dev server, one inspection call each.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/observability_types.hpp"
#include "wrangler/process.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::observability {

using PM = SharedPtr<wrangler::ProcessManager>;

// The filters are independent of each other, and an absent one is passed on as absent.
Result<wrangler::api::LogsResult> get_logs(std::string project_path,
                                           std::optional<std::uint32_t> limit,
                                           std::optional<std::string> method,
                                           std::optional<std::uint32_t> status,
                                           std::optional<std::string> path_filter,
                                           std::optional<std::int64_t> since, PM process_manager);
Status clear_logs(std::string project_path, PM process_manager);

Result<wrangler::api::TracesResult> get_traces(std::string project_path, std::string request_id,
                                               PM process_manager);
// Needs no request id, unlike get_traces, and gives a plain list instead of a TracesResult.
Result<std::vector<wrangler::api::BindingTrace>> get_all_traces(std::string project_path,
                                                                PM process_manager);
Result<wrangler::api::TraceStats> get_trace_stats(std::string project_path, PM process_manager);
Status clear_traces(std::string project_path, PM process_manager);
Result<bool> get_profiling_status(std::string project_path, PM process_manager);
// Switching on and off are separate commands, so a caller names the state it wants instead of
// flipping one it may not know.
Status enable_profiling(std::string project_path, PM process_manager);
Status disable_profiling(std::string project_path, PM process_manager);

}  // namespace tollbrook::commands::observability
