/*
 * Each command hands inspect the project path, the process manager and a lambda that makes one
 * TollbrookServiceClient call, then returns what inspect returns. Reaching the dev server is left
 * to inspect, so a new command needs little more than its own lambda. Queue sends, log reads, log
 * clearing and cron triggers all take this form.
 */
#include "commands/queues.hpp"

#include "commands/inspection.hpp"

namespace tollbrook::commands::queues {

using wrangler::api::TollbrookServiceClient;

Status queue_send(std::string project_path, std::string queue, nlohmann::json message,
                  PM process_manager) {
  // The lambda holds queue and message by reference, and both are parameters of this function, so
  // it must not be kept beyond the call.
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.queue_send(queue, message);
  });
}

Result<std::int64_t> queue_send_batch(std::string project_path, std::string queue,
                                      std::vector<nlohmann::json> messages, PM process_manager) {
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.queue_send_batch(queue, messages);
  });
}

Result<wrangler::api::QueueLogsResult> get_queue_logs(std::string project_path,
                                                      std::optional<std::uint32_t> limit,
                                                      std::optional<std::string> queue,
                                                      PM process_manager) {
  // An unset limit or queue is passed on unset; no default is chosen here.
  return inspect(project_path, process_manager, [&](const TollbrookServiceClient& client) {
    return client.get_queue_logs(limit, queue);
  });
}

Status clear_queue_logs(std::string project_path, PM process_manager) {
  return inspect(project_path, process_manager,
                 [](const TollbrookServiceClient& client) { return client.clear_queue_logs(); });
}

}  // namespace tollbrook::commands::queues

namespace tollbrook::commands::crons {

Status trigger_cron(std::string project_path, std::string cron,
                    SharedPtr<wrangler::ProcessManager> process_manager) {
  return inspect(project_path, process_manager,
                 [&](const wrangler::api::TollbrookServiceClient& client) {
                   return client.trigger_cron(cron);
                 });
}

}  // namespace tollbrook::commands::crons
