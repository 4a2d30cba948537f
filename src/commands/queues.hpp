#pragma once

// Queues and cron triggers of a project's running dev server, one inspection
// call each. Message bodies never enter a span: only their length does.

#include "utils/error.hpp"
#include "utils/shared.hpp"
#include "wrangler/api/queue_types.hpp"
#include "wrangler/process.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tollbrook::commands::queues {

using PM = SharedPtr<wrangler::ProcessManager>;

Status queue_send(std::string project_path, std::string queue, nlohmann::json message,
                  PM process_manager);
Result<std::int64_t> queue_send_batch(std::string project_path, std::string queue,
                                      std::vector<nlohmann::json> messages, PM process_manager);
Result<wrangler::api::QueueLogsResult> get_queue_logs(std::string project_path,
                                                      std::optional<std::uint32_t> limit,
                                                      std::optional<std::string> queue,
                                                      PM process_manager);
Status clear_queue_logs(std::string project_path, PM process_manager);

}  // namespace tollbrook::commands::queues

namespace tollbrook::commands::crons {

Status trigger_cron(std::string project_path, std::string cron,
                    SharedPtr<wrangler::ProcessManager> process_manager);

}  // namespace tollbrook::commands::crons
