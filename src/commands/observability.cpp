/*
 * Reads and clears a dev server's request log and binding traces, and reads or switches its
 * profiling. Every command hands inspect a lambda holding its one client call; inspect finds the
 * server, runs the lambda and returns its result. When no client can be had, the lambda does not
 * run and inspect's error is returned.
 */
#include "commands/observability.hpp"

#include "commands/inspection.hpp"

namespace tollbrook::commands::observability {

using wrangler::api::TollbrookServiceClient;

Result<wrangler::api::LogsResult> get_logs(std::string project_path,
                                           std::optional<std::uint32_t> limit,
                                           std::optional<std::string> method,
                                           std::optional<std::uint32_t> status,
                                           std::optional<std::string> path_filter,
                                           std::optional<std::int64_t> since, PM process_manager) {
  // Capturing the filters by reference works because inspect runs the lambda before it returns,
  // while the parameters still exist. A lambda kept for later would need copies.
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.get_logs(limit, method, status, path_filter, since);
  });
}

Status clear_logs(std::string project_path, PM process_manager) {
  // The lambda's return type sets that of inspect, so this call yields a Status without naming it.
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.clear_logs(); });
}

Result<wrangler::api::TracesResult> get_traces(std::string project_path, std::string request_id,
                                               PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.get_traces(request_id);
  });
}

Result<std::vector<wrangler::api::BindingTrace>> get_all_traces(std::string project_path,
                                                                PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.get_all_traces(); });
}

Result<wrangler::api::TraceStats> get_trace_stats(std::string project_path, PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.get_trace_stats(); });
}

Status clear_traces(std::string project_path, PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.clear_traces(); });
}

Result<bool> get_profiling_status(std::string project_path, PM process_manager) {
  // The bool comes back inside a Result, so a server that cannot be reached gives an error rather
  // than looking like profiling switched off.
  return inspect(project_path, process_manager, [](const TollbrookServiceClient& client) {
    return client.get_profiling_status();
  });
}

Status enable_profiling(std::string project_path, PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.enable_profiling(); });
}

Status disable_profiling(std::string project_path, PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.disable_profiling(); });
}

}  // namespace tollbrook::commands::observability
